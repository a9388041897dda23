#include "MainWindowEntry.h"
#include "QuillvoiceApp.h"
#include "TrayIcon.h"

#include "state/AppState.h"
#include "testsupport/TestFiles.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QtTest>

// The launch on an X server without any tray host.
class TestQuillvoiceShell : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void withoutATrayTheWindowOpens();
    void mainWindowEntryWithoutAWindow();
};

void TestQuillvoiceShell::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
}

void TestQuillvoiceShell::withoutATrayTheWindowOpens()
{
    TestFiles::clearLog();
    QList<WindowSection> shown;
    MainWindowEntry::setHandler([&shown](WindowSection section) { shown << section; });
    AppState state;
    QuillvoiceApp app(state, {},
        QuillvoiceApp::Options {
            .trayGrace = std::chrono::milliseconds(600), .startServices = false});
    QSignalSpy noTray(&app, &QuillvoiceApp::noTray);
    app.launch();
    // Nothing before the grace is over: a tray host may still be starting.
    QVERIFY(shown.isEmpty());
    QVERIFY(noTray.wait(10'000));
    QCOMPARE(shown, QList<WindowSection> {WindowSection::home});
    QCOMPARE(state.lastMessage(), QuillvoiceApp::noTrayMessage);
    QVERIFY(QuillvoiceApp::noTrayMessage.contains(QStringLiteral("AppIndicator")));
    QVERIFY(TestFiles::logContains(QStringLiteral("tray: ") + QuillvoiceApp::noTrayMessage));
    // Said once.
    QTest::qWait(1500);
    QCOMPARE(noTray.count(), 1);
    QCOMPARE(shown.size(), 1);
    QCOMPARE(TestFiles::logMessages().filter(QStringLiteral("AppIndicator")).size(), 1);
    MainWindowEntry::setHandler(nullptr);
}

void TestQuillvoiceShell::mainWindowEntryWithoutAWindow()
{
    TestFiles::clearLog();
    MainWindowEntry::setHandler(nullptr);
    QVERIFY(!MainWindowEntry::hasHandler());
    MainWindowEntry::show(WindowSection::home);
    MainWindowEntry::show(WindowSection::settings);
    QCOMPARE(
        TestFiles::logMessages().filter(QStringLiteral("main window: not available")).size(), 1);
    int calls = 0;
    MainWindowEntry::setHandler(
        [&calls](WindowSection section) { calls += section == WindowSection::history; });
    QVERIFY(MainWindowEntry::hasHandler());
    MainWindowEntry::show(WindowSection::history);
    QCOMPARE(calls, 1);
    MainWindowEntry::setHandler(nullptr);
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    TestQuillvoiceShell test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestQuillvoiceShell.moc"
