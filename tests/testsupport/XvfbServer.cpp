#include "testsupport/XvfbServer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

XvfbServer::~XvfbServer()
{
    stop();
}

bool XvfbServer::start(const QStringList& extraArguments, const QString& display)
{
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
