#include "testsupport/XvfbServer.h"

#include <QFile>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The tests' X servers take turns while they start, so that two never pick the same
// display number; with-xvfb.sh takes the same lock.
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
    QString chosen = display;
    // A number of our own, at random from a high range, as with-xvfb.sh does.
    for (int attempt = 0; attempt < 50 && chosen.isEmpty(); ++attempt) {
        const int n = QRandomGenerator::global()->bounded(100, 900);
        if (!QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))
            && !QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
            chosen = u':' + QString::number(n);
    }
    if (chosen.isEmpty())
        return false;

    QStringList arguments{chosen, QStringLiteral("-displayfd"), QStringLiteral("1"),
                          QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("640x480x24"),
                          QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                          // Resetting when the last client leaves refuses connections meanwhile.
                          QStringLiteral("-noreset")};
    arguments << extraArguments;
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(QStringLiteral("Xvfb"), arguments);
    if (!m_process.waitForStarted(10'000))
        return false;
    // Xvfb writes the display number once it accepts connections.
    QByteArray out;
    while (!out.contains('\n')) {
        if (!m_process.waitForReadyRead(10'000)) {
            stop();
            return false;
        }
        out += m_process.readAllStandardOutput();
    }
    m_display = chosen;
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
