#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;

// One Quillvoice per user session. The first to start owns the D-Bus name
// app.quillvoice.Quillvoice and answers org.freedesktop.Application there; a later start
// asks it to activate and leaves. Without a session bus the same happens over a local
// socket in the user's runtime folder, which only the same user may use.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    static inline const QString serviceName = QStringLiteral("app.quillvoice.Quillvoice");
    static inline const QString objectPath = QStringLiteral("/app/quillvoice/Quillvoice");
    static inline const QString interfaceName = QStringLiteral("org.freedesktop.Application");

    enum class Role {
        primary, // we are the one; activations arrive as `activated`
        secondary, // another one runs and was asked to show itself
        alone, // neither way could be used: we run, but cannot be found
    };

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // Called once, before anything shows.
    [[nodiscard]] Role claim();
    // Why the last claim did not end as it should, for the log and the terminal.
    [[nodiscard]] QString problem() const { return m_problem; }
    // Where a primary can be found: the bus name or the socket.
    [[nodiscard]] QString where() const { return m_where; }

Q_SIGNALS:
    void activated();

private:
    [[nodiscard]] Role claimOnBus();
    [[nodiscard]] Role claimOnSocket();
    void answer(QLocalSocket* peer);

    std::unique_ptr<QLocalServer> m_server;
    QString m_problem;
    QString m_where;
};
