#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// An Xvfb of the test's own, for tests that need a second display or one with
// extensions switched off. Stopped (by its pid) when destroyed.
class XvfbServer {
public:
    XvfbServer() = default;
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // Starts Xvfb on a free display, or on `display` (e.g. ":157") when given. Extra
    // arguments go to Xvfb, e.g. {"-extension", "XTEST"} to switch XTEST off.
    [[nodiscard]] bool start(const QStringList& extraArguments = {}, const QString& display = {});
    void stop();

    // ":N", empty until started.
    [[nodiscard]] QString displayName() const { return m_display; }

private:
    QProcess m_process;
    QString m_display;
};
