#pragma once

#include <QString>

namespace Account {

// Why an account operation did not succeed. Each case carries the sentence shown to
// the user unchanged (description) and a short name for log lines (name).
class Failure {
public:
    enum class Kind {
        server, // with the HTTP status
        badEmail,
        badCode,
        tooMany,
        signedOut,
        needsFreshCode,
        offline,
        // The sign-in worked but the session could not be kept: no Secret Service, or
        // a locked keyring. Nothing was stored.
        noKeyring,
        // The server's answer was not the JSON that was expected; carries the reason.
        badReply,
    };

    [[nodiscard]] static Failure server(int status) { return Failure(Kind::server, status); }
    [[nodiscard]] static Failure badEmail() { return Failure(Kind::badEmail); }
    [[nodiscard]] static Failure badCode() { return Failure(Kind::badCode); }
    [[nodiscard]] static Failure tooMany() { return Failure(Kind::tooMany); }
    [[nodiscard]] static Failure signedOut() { return Failure(Kind::signedOut); }
    [[nodiscard]] static Failure needsFreshCode() { return Failure(Kind::needsFreshCode); }
    [[nodiscard]] static Failure offline() { return Failure(Kind::offline); }
    [[nodiscard]] static Failure noKeyring() { return Failure(Kind::noKeyring); }
    [[nodiscard]] static Failure badReply(const QString& detail);

    [[nodiscard]] Kind kind() const { return m_kind; }
    // The HTTP status of a server failure; 0 for every other kind.
    [[nodiscard]] int status() const { return m_status; }

    // The sentence for the user.
    [[nodiscard]] QString description() const;
    // The form used in log lines: "offline", "signedOut", "server(502)"; a badReply
    // is written as its description.
    [[nodiscard]] QString name() const;

    friend bool operator==(const Failure&, const Failure&) = default;

private:
    explicit Failure(Kind kind, int status = 0, QString detail = {})
        : m_kind(kind)
        , m_status(status)
        , m_detail(std::move(detail))
    {
    }

    Kind m_kind;
    int m_status = 0;
    QString m_detail;
};

} // namespace Account
