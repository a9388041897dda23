/*
 * Turns talk-key events into log lines in two ways: the formatter is called directly with chosen
 * events, actions and states, and a logger is driven by a fake key source whose results are read
 * back from the log. The logger has to be armed before a key is simulated, and posted events have
 * to be delivered before its state or the log is read. The log outlives a test, so it is emptied
 * after each one to keep the exact comparisons valid.
 */
#include "TalkKeyLogger.h"

#include "support/Log.h"
#include "testsupport/FakeHotkeySource.h"
#include "testsupport/TestFiles.h"

#include <QtTest>

using namespace std::chrono_literals;

class TestTalkKeyLogger : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { TestFiles::clearLog(); }
    void describe_data();
    void describe();
    void logsEventsAndActions();
    void armingFailsWithoutTheKeyStream();
};

void TestTalkKeyLogger::describe_data()
{
    using S = TalkKeyMachine::State;
    using A = TalkKeyMachine::Action;
    // The enums travel as plain ints and are cast back in describe(). QFETCH there has to name the
    // same types as these columns, or the test aborts.
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("heldFor");
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::addColumn<QString>("line");

    QTest::newRow("start") << int(HotkeyEvent::Kind::down) << 0.0 << int(A::start) << int(S::idle)
                           << int(S::pressed) << "talk key \u2387 (en) down: start";
    // The action is ignore, yet the line says hands-free: the move from pressed to handsFree
    // decides the word. The last row has the same action without a change of state and prints
    // "ignore".
    QTest::newRow("hands-free") << int(HotkeyEvent::Kind::up) << 0.1 << int(A::ignore)
                                << int(S::pressed) << int(S::handsFree)
                                << "talk key \u2387 (en) up after 0.10s: hands-free";
    QTest::newRow("stop") << int(HotkeyEvent::Kind::up) << 1.2 << int(A::stop) << int(S::pressed)
                          << int(S::idle) << "talk key \u2387 (en) up after 1.20s: stop";
    QTest::newRow("cancel") << int(HotkeyEvent::Kind::chord) << 0.0 << int(A::cancel)
                            << int(S::pressed) << int(S::idle) << "talk key \u2387 (en) chord: cancel";
    QTest::newRow("typing hands-free") << int(HotkeyEvent::Kind::chord) << 0.0 << int(A::ignore)
                                       << int(S::handsFree) << int(S::handsFree)
                                       << "talk key \u2387 (en) chord: ignore";
}

void TestTalkKeyLogger::describe()
{
    QFETCH(int, kind);
    QFETCH(double, heldFor);
    QFETCH(int, action);
    QFETCH(int, before);
    QFETCH(int, after);
    const HotkeyEvent event{HotkeyEvent::Kind(kind), std::chrono::duration<double>(heldFor)};
    QTEST(TalkKeyLogger::describe(event, TalkKey::rightOption, ModeKeys::defaults(),
                                  TalkKeyMachine::Action(action), TalkKeyMachine::State(before),
                                  TalkKeyMachine::State(after)),
          "line");
}

void TestTalkKeyLogger::logsEventsAndActions()
{
    FakeHotkeySource source;
    ModeKeys keys;
    // Only right Shift gets a mode, which is why the armed line expected below names a single key.
    keys.modes.emplace(TalkKey::rightShift, Mode::viToEn());
    TalkKeyLogger logger(source, keys);
    QVERIFY(logger.arm());

    const quint32 shift = source.keyCode(TalkKey::rightShift);
    const quint32 alt = source.keyCode(TalkKey::rightOption);
    // Right Alt is off in this map: its press must not reach the log.
    source.modifier(alt, ModifierFlag::alternate, 1'000);
    source.modifier(alt, 0, 1'500);
    // A quick right Shift tap: reported at the release, then hands-free.
    source.modifier(shift, ModifierFlag::shift, 2'000);
    // A flag value of 0 is the release. 2'100 - 2'000 gives 100 ms, logged as 0.10s and short
    // enough to go hands-free.
    source.modifier(shift, 0, 2'100);
    // No event loop runs in this test, so queued events are pushed through by hand before the
    // state and the log are checked.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(logger.state(), TalkKeyMachine::State::handsFree);

    // The whole log is compared, so a line for right Alt would fail here too.
    QCOMPARE(TestFiles::logMessages(), (QStringList{
        QStringLiteral("talk keys armed: \u21E7 VI \u2192 EN"),
        QStringLiteral("talk key \u21E7 (vi>en) down: start"),
        QStringLiteral("talk key \u21E7 (vi>en) up after 0.10s: hands-free"),
    }));
}

void TestTalkKeyLogger::armingFailsWithoutTheKeyStream()
{
    FakeHotkeySource source;
    // Both fields are set before arm(), which fails and logs the source's reason word for word
    // after its own prefix.
    source.available = false;
    source.failure = QStringLiteral("the display offers no XTEST");
    TalkKeyLogger logger(source, ModeKeys::defaults());
    QVERIFY(!logger.arm());
    QCOMPARE(TestFiles::logMessages(),
             QStringList{QStringLiteral("talk keys unavailable: the display offers no XTEST")});
}

QTEST_GUILESS_MAIN(TestTalkKeyLogger)
#include "TestTalkKeyLogger.moc"
