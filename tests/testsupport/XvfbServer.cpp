#include "testsupport/XvfbServer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Two X servers choosing a display at the same moment can both take the same number
// (the loser then removes the winner's socket), so the tests' servers take turns while
// they start; with-xvfb.sh takes the same lock.
class StartLock {
public:
    StartLock()
        : m_fd(::open("/tmp/.quillvoice-xvfb-start.lock", O_WRONLY | O_CREAT | O_CLOEXEC, 0666))
    {
        if (m_fd >= 0)
            ::flock(m_fd, LOCK_EX);
    }
    ~StartLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    StartLock(const StartLock&) = delete;
    StartLock& operator=(const StartLock&) = delete;

private:
    int m_fd;
};

} // namespace

XvfbServer::~XvfbServer()
{
    stop();
}

bool XvfbServer::start(const QStringList& extraArguments, const QString& display)
{
    const StartLock lock;
    QStringList arguments;
    if (display.isEmpty())
        arguments << QStringLiteral("-displayfd") << QStringLiteral("1");
    else
        arguments << display;
    arguments << QStringLiteral("-screen") << QStringLiteral("0") << QStringLiteral("640x480x24")
              << QStringLiteral("-nolisten") << QStringLiteral("tcp") << extraArguments;
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(QStringLiteral("Xvfb"), arguments);
    if (!m_process.waitForStarted(10'000))
        return false;

    if (display.isEmpty()) {
        // Xvfb writes the display number once it accepts connections.
        QByteArray out;
        while (!out.contains('\n')) {
            if (!m_process.waitForReadyRead(10'000))
                return false;
            out += m_process.readAllStandardOutput();
        }
        m_display = u':' + QString::fromLatin1(out.trimmed());
        return true;
    }
    // With a fixed display there is no report: wait for its socket.
    const QString socket = QStringLiteral("/tmp/.X11-unix/X") + display.mid(1);
    const QDeadlineTimer deadline(10'000);
    while (!QFile::exists(socket)) {
        if (deadline.hasExpired() || m_process.state() != QProcess::Running)
            return false;
        QThread::msleep(20);
    }
    m_display = display;
    return true;
}

void XvfbServer::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5'000)) {
            m_process.kill();
            m_process.waitForFinished(5'000);
        }
    }
    m_display.clear();
}
