#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QUrl>

// The project's own account server (tools/account-server) on a free loopback port, for
// tests that talk to it over real HTTP. Started in the constructor, stopped by its pid
// in the destructor. Control calls block until the server has answered.
class AccountServerFixture {
public:
    AccountServerFixture();
    ~AccountServerFixture();
    AccountServerFixture(const AccountServerFixture&) = delete;
    AccountServerFixture& operator=(const AccountServerFixture&) = delete;

    [[nodiscard]] bool isRunning() const { return m_port != 0; }
    // What went wrong when the server did not start.
    [[nodiscard]] QString startError() const { return m_error; }
    [[nodiscard]] QUrl baseUrl() const;
    // The sign-in code the server "mails" to every address.
    [[nodiscard]] static QString code() { return QStringLiteral("123456"); }

    // Forgets recorded requests, scripted answers, codes and sessions.
    void reset();
    // Answers the next request to `path` as the script says: "status", "headers",
    // "body" (JSON), "raw" (text sent as it stands), "delay" (seconds), "times",
    // "issueToken" (adds a valid "set-auth-token"), "passThrough" (delay only).
    void script(const QString& path, const QJsonObject& answer);
    // A session the server accepts, as a completed sign-in would have made.
    [[nodiscard]] QString issueToken(const QString& email);
    // The e-mails of the sessions the server holds.
    [[nodiscard]] QStringList sessionEmails();
    // Every API request received since the last reset, oldest first: objects with
    // "method", "path", "headers" (lower-case names), "body" (text) and "json".
    [[nodiscard]] QJsonArray requests();
    [[nodiscard]] QJsonArray requestsTo(const QString& path);

private:
    [[nodiscard]] QByteArray control(
        const QByteArray& method, const QString& path, const QByteArray& body = {});

    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};
