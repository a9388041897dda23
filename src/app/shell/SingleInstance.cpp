#include "SingleInstance.h"

#include "support/Log.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>
#include <QVariantMap>

#include <cerrno>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray activateLine = QByteArrayLiteral("activate\n");
const QByteArray doneLine = QByteArrayLiteral("ok\n");
constexpr int answerWaitMs = 5000;

// The user at the other end of a local socket: the kernel's word, not the peer's.
bool peerIsUs(const QLocalSocket& socket)
{
    ucred credentials {};
    socklen_t size = sizeof credentials;
    if (getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED,
            &credentials, &size)
        != 0)
        return false;
    return credentials.uid == getuid();
}

// Ours alone, or not used: a folder others can enter could hold a socket of theirs.
QString privateFolder(QString* problem)
{
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    const QString folder = QDir(runtime).filePath(QStringLiteral("quillvoice"));
    const QByteArray path = QFile::encodeName(folder);
    if (mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        *problem = QStringLiteral("cannot make %1").arg(folder);
        return {};
    }
    struct stat info { };
    if (lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid()
        || (info.st_mode & 077) != 0) {
        *problem = QStringLiteral("%1 is not a folder of this user's alone").arg(folder);
        return {};
    }
    return folder;
}

} // namespace

// org.freedesktop.Application on our object: every way in shows the main window.
class ApplicationAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    explicit ApplicationAdaptor(SingleInstance* owner)
        : QDBusAbstractAdaptor(owner)
        , m_owner(owner)
    {
    }

public Q_SLOTS:
    void Activate(const QVariantMap& platformData)
    {
        Q_UNUSED(platformData);
        Q_EMIT m_owner->activated();
    }
    void Open(const QStringList& uris, const QVariantMap& platformData)
    {
        Q_UNUSED(uris);
        Q_UNUSED(platformData);
        Q_EMIT m_owner->activated();
    }
    void ActivateAction(
        const QString& name, const QVariantList& parameter, const QVariantMap& platformData)
    {
        Q_UNUSED(name);
        Q_UNUSED(parameter);
        Q_UNUSED(platformData);
        Q_EMIT m_owner->activated();
    }

private:
    SingleInstance* m_owner;
};

SingleInstance::SingleInstance(QObject* parent)
    : QObject(parent)
{
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Role SingleInstance::claim()
{
    m_problem.clear();
    if (QDBusConnection::sessionBus().isConnected())
        return claimOnBus();
    Log::info(QStringLiteral("single instance: no session bus, using a local socket"));
    return claimOnSocket();
}

SingleInstance::Role SingleInstance::claimOnBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object first: a second start may call it the moment the name is ours.
    new ApplicationAdaptor(this);
    if (!bus.registerObject(objectPath, this, QDBusConnection::ExportAdaptors)) {
        m_problem
            = QStringLiteral("cannot export %1: %2").arg(objectPath, bus.lastError().message());
        return Role::alone;
    }
    const auto reply = bus.interface()->registerService(serviceName,
        QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        m_where = QStringLiteral("%1 on the session bus").arg(serviceName);
        return Role::primary;
    }
    bus.unregisterObject(objectPath);
    // Refused although nobody holds the name (a bus policy, say): run, unfindable.
    if (!bus.interface()->isServiceRegistered(serviceName).value()) {
        m_problem = QStringLiteral("cannot own %1 on the session bus: %2")
                        .arg(serviceName, reply.error().message());
        return Role::alone;
    }

    QDBusMessage call = QDBusMessage::createMethodCall(
        serviceName, objectPath, interfaceName, QStringLiteral("Activate"));
    call << QVariantMap();
    const QDBusMessage answer = bus.call(call, QDBus::Block, answerWaitMs);
    if (answer.type() == QDBusMessage::ErrorMessage)
        m_problem = QStringLiteral("the running Quillvoice did not answer: %1")
                        .arg(answer.errorMessage());
    return Role::secondary;
}

SingleInstance::Role SingleInstance::claimOnSocket()
{
    const QString folder = privateFolder(&m_problem);
    if (folder.isEmpty())
        return Role::alone;
    const QString path = QDir(folder).filePath(QStringLiteral("instance"));
    // Two starts at the same moment take turns, so exactly one of them listens.
    QLockFile lock(QDir(folder).filePath(QStringLiteral("instance.lock")));
    lock.lock();

    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(answerWaitMs)) {
        if (!peerIsUs(probe)) {
            m_problem = QStringLiteral("%1 belongs to another user").arg(path);
            return Role::alone;
        }
        probe.write(activateLine);
        probe.waitForBytesWritten(answerWaitMs);
        while (!probe.canReadLine() && probe.waitForReadyRead(answerWaitMs)) { }
        if (probe.readLine() != doneLine)
            m_problem = QStringLiteral("the running Quillvoice did not answer");
        return Role::secondary;
    }

    // Nobody answers: what is left there is a socket of a run that ended.
    QLocalServer::removeServer(path);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        m_problem = QStringLiteral("cannot listen on %1: %2").arg(path, m_server->errorString());
        m_server.reset();
        return Role::alone;
    }
    m_where = path;
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = m_server->nextPendingConnection())
            answer(peer);
    });
    return Role::primary;
}

void SingleInstance::answer(QLocalSocket* peer)
{
    connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    if (!peerIsUs(*peer)) {
        Log::info(QStringLiteral("single instance: refused a connection from another user"));
        peer->abort();
        peer->deleteLater();
        return;
    }
    const auto read = [this, peer] {
        if (!peer->canReadLine()) {
            // A peer that never ends its line gets no more than a line's worth of our memory.
            if (peer->bytesAvailable() > activateLine.size())
                peer->abort();
            return;
        }
        if (peer->readLine() == activateLine) {
            peer->write(doneLine);
            peer->flush();
            Q_EMIT activated();
        }
        peer->disconnectFromServer();
    };
    connect(peer, &QLocalSocket::readyRead, peer, read);
    // What came with the connection itself is read now; readyRead only tells of more.
    if (peer->bytesAvailable() > 0)
        QTimer::singleShot(0, peer, read);
}

#include "SingleInstance.moc"
