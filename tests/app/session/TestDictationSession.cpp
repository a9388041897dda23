#include "session/DictationSession.h"

#include "keys/EventClock.h"
#include "keys/HotkeyMonitor.h"
#include "pill/ListeningPill.h"
#include "platform/pulse/PulseInputWatch.h"
#include "audio/Wav.h"
#include "records/History.h"
#include "session/Sounds.h"
#include "speech/Transcriber.h"
#include "state/AppState.h"
#include "support/Paths.h"
#include "testsupport/FakeHotkeySource.h"
#include "testsupport/PulseAudioFixture.h"
#include "testsupport/TaskWaiter.h"
#include "testsupport/TestFiles.h"
#include "testsupport/TinyWhisperModel.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

const QString spoken = QStringLiteral("Hello from the test rig.");
const QString mic = QStringLiteral("mic");

// The desktop's paste as a record: every paste key goes into a list, into "Paste Target".
class RecordingInjector final : public TextInjector {
public:
    [[nodiscard]] bool isTrusted() const override { return true; }
    [[nodiscard]] std::optional<PasteTarget> frontTarget() override
    {
        return PasteTarget {QStringLiteral("Paste Target"), PasteKey::controlV};
    }
    [[nodiscard]] bool sendPaste(PasteKey key) override
    {
        pastes << key;
        return true;
    }
    QList<PasteKey> pastes;
};

quint64 nowMs()
{
    return static_cast<quint64>(
        std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

QString clipboardText()
{
    return QGuiApplication::clipboard()->text();
}

QList<HistoryEntry> history()
{
    return History::load(History::url());
}

QStringList recordings()
{
    return QDir(History::recordingsDir()).entryList({QStringLiteral("*.wav")}, QDir::Files);
}

QString lastWav()
{
    return Paths::inSupportDir(QStringLiteral("last.wav"));
}

// The messages that start with one of the prefixes, in the order logged, each cut to the
// prefix: the path of a dictation without its measured times.
QStringList logged(const QStringList& prefixes)
{
    QStringList steps;
    for (const QString& message : TestFiles::logMessages()) {
        for (const QString& prefix : prefixes) {
            if (message.startsWith(prefix)) {
                steps << prefix;
                break;
            }
        }
    }
    return steps;
}

int countLogged(const QString& prefix)
{
    return int(logged({prefix}).size());
}

} // namespace

// The session against real parts: the recorder on a test sound server's microphone, the
// transcriber with a tiny Whisper model, the history and the clipboard; only the key
// stream and the paste keys are stand-ins.
class TestDictationSession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void holdGivesText();
    void tapGoesHandsFreeAndTheNextPressStops();
    void shortRecordingKeepsOnlyLastWav();
    void chordLeavesNoTrace();
    void pressWhileBusyRecordsNothing();
    void silentRecordingKeepsTheClipboard();
    void autoPasteOffCopies();
    void failedTranscriptionKeepsTheRecording();
    void limitStopsAndProcesses();
    void missingKeyAccessBlocksUntilGranted();
    void keyMapChangeTakesEffect();
    void retry_data();
    void retry();

private:
    struct Options {
        QString model = QStringLiteral("speaking");
        DictationSession::Timings timings = fastTimings();
        bool trusted = true;
    };
    static DictationSession::Timings fastTimings()
    {
        DictationSession::Timings timings;
        timings.resultShown = 50ms;
        timings.accessCheckInterval = 50ms;
        return timings;
    }
    void start(const Options& options);
    void start() { start(Options {}); }
    void press();
    void release(std::chrono::milliseconds heldFor = 1500ms);
    // Real speech-length audio through the microphone, at a microphone's pace.
    void speak(std::chrono::milliseconds length = 1000ms);
    void waitProcessed();
    [[nodiscard]] WhisperModel description(const QString& name) const;

    PulseAudioFixture m_pulse;
    QTemporaryDir m_models;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<DictationSession> m_session;
    FakeHotkeySource* m_keys = nullptr;
    RecordingInjector* m_injector = nullptr;
    bool m_trusted = true;
    int m_explained = 0;
    quint64 m_downStamp = 0;
    std::unique_ptr<QSignalSpy> m_processed;
    QStringList m_pillLabels;
};

void TestDictationSession::initTestCase()
{
    QString error;
    QVERIFY2(m_pulse.start(&error), qPrintable(error));
    QVERIFY2(m_pulse.addSource(mic, 16000, 1, &error), qPrintable(error));
    QVERIFY(m_pulse.setDefaultSource(mic));
    QVERIFY(m_models.isValid());
    for (const auto& [name, text] : {std::pair {QStringLiteral("speaking"), QStringLiteral(" ") + spoken},
             std::pair {QStringLiteral("blank"), QStringLiteral(" [BLANK_AUDIO]")}}) {
        QVERIFY(QDir(m_models.path()).mkpath(name));
        TinyWhisperModel::make(m_models.filePath(name + QStringLiteral("/tiny.bin")), text);
    }
}

void TestDictationSession::init()
{
    TestFiles::clearLog();
    History::clearAll();
    QFile::remove(lastWav());
    QSettings().clear();
    EventClock::reset();
    QGuiApplication::clipboard()->setText(QStringLiteral("old clipboard"));
    m_trusted = true;
    m_explained = 0;
    m_pillLabels.clear();
}

void TestDictationSession::cleanup()
{
    m_processed.reset();
    m_session.reset();
    m_state.reset();
    m_keys = nullptr;
    m_injector = nullptr;
}

WhisperModel TestDictationSession::description(const QString& name) const
{
    const QString path = m_models.filePath(name + QStringLiteral("/tiny.bin"));
    WhisperModel model;
    model.fileName = QStringLiteral("tiny.bin");
    model.size = QFileInfo(path).size();
    model.sha256 = TinyWhisperModel::sha256(path);
    model.url = QUrl(QStringLiteral("http://127.0.0.1:9/tiny.bin"));
    return model;
}

void TestDictationSession::start(const Options& options)
{
    m_state = std::make_unique<AppState>();
    SessionDesktop desktop;
    desktop.keySource = [this](InjectedKeys*) {
        auto source = std::make_unique<FakeHotkeySource>();
        m_keys = source.get();
        return source;
    };
    desktop.textInjector = [this](InjectedKeys*) {
        auto injector = std::make_unique<RecordingInjector>();
        m_injector = injector.get();
        return injector;
    };
    desktop.inputWatch = []() -> std::unique_ptr<InputWatch> { return std::make_unique<PulseInputWatch>(); };
    const WhisperModel model = description(options.model);
    const QString folder = m_models.filePath(options.model);
    desktop.transcriber = [model, folder] {
        return std::make_unique<Transcriber>(Transcriber::whisperCppSmall, model, folder);
    };
    desktop.keysTrusted = [this] { return m_trusted; };
    desktop.showSetupIfNeeded = [](AppState&) { return false; };
    desktop.explainAccess = [this] { ++m_explained; };
    desktop.speakerName = [] { return std::optional<QString>(QStringLiteral("Ada Lovelace")); };
    m_trusted = options.trusted;
    m_session = std::make_unique<DictationSession>(*m_state, desktop, options.timings);
    QCOMPARE(DictationSession::current(), m_session.get());
    m_processed = std::make_unique<QSignalSpy>(m_session.get(), &DictationSession::processed);
    connect(&m_session->pill().model(), &PillModel::phaseChanged, this,
        [this] { m_pillLabels << m_session->pill().model().label(); });
    const int loaded = countLogged(QStringLiteral("model whispercpp-small.en ready in "));
    TaskWaiter::wait(m_session->boot());
    QVERIFY(m_state->microphoneGranted());
    // A transcriber must not be destroyed while it loads.
    QTRY_COMPARE_WITH_TIMEOUT(countLogged(QStringLiteral("model whispercpp-small.en ready in ")),
        loaded + 1, 30000);
    QCOMPARE(m_state->modelStage(), Transcriber::Stage::ready());
}

void TestDictationSession::press()
{
    m_downStamp = nowMs();
    m_keys->modifier(FakeHotkeySource::rightAlt, HotkeyMonitor::modifierMask(TalkKey::rightOption),
        m_downStamp);
}

void TestDictationSession::release(std::chrono::milliseconds heldFor)
{
    m_keys->modifier(FakeHotkeySource::rightAlt, 0, m_downStamp + quint64(heldFor.count()));
}

void TestDictationSession::speak(std::chrono::milliseconds length)
{
    m_pulse.feed(mic, PulseAudioFixture::sine(300, 0.4, length, 16000, 1));
    QVERIFY(m_pulse.waitFed(mic));
}

void TestDictationSession::waitProcessed()
{
    QTRY_VERIFY_WITH_TIMEOUT(!m_processed->isEmpty(), 60000);
    QCOMPARE(m_state->phase(), Phase::idle());
    QVERIFY(!m_session->busy());
    QVERIFY(!m_session->pill().panel()->isVisible());
}

void TestDictationSession::holdGivesText()
{
    start();
    press();
    QTRY_VERIFY(m_session->isRecording());
    QCOMPARE(m_state->phase(), Phase::listening());
    QVERIFY(m_session->pill().panel()->isVisible());
    speak();
    QTRY_VERIFY(m_session->pill().model().level() > 0.5);
    release();
    waitProcessed();

    const QList<HistoryEntry> entries = history();
    QCOMPARE(entries.size(), 1);
    const HistoryEntry& entry = entries.first();
    QCOMPARE(entry.raw, spoken);
    QCOMPARE(entry.text, spoken);
    QCOMPARE(entry.mode, std::optional<QString>(QStringLiteral("en")));
    QCOMPARE(entry.pastedInto, std::optional<QString>(QStringLiteral("Paste Target")));
    QCOMPARE(entry.error, std::nullopt);
    QVERIFY(entry.audioSeconds >= 0.9);
    QVERIFY(entry.audioFile && QFile::exists(*entry.audioFile));
    QCOMPARE(Wav::read(*entry.audioFile)->size(), std::size_t(entry.audioSeconds * 16000 + 0.5));
    QVERIFY(QFile::exists(lastWav()));
    QCOMPARE(clipboardText(), spoken);
    QCOMPARE(m_injector->pastes, QList<PasteKey> {PasteKey::controlV});
    QCOMPARE(m_state->lastText(), spoken);
    QCOMPARE(m_state->historyVersion(), 2);
    // Cleanup is on by default, and nobody is signed in: the words stay as spoken.
    QVERIFY(m_state->notice().has_value());
    QVERIFY(m_pillLabels.contains(QStringLiteral("Pasted \u00B7 also on clipboard")));
    QCOMPARE(logged({"talk key \u2387 \u2192 EN", "hotkey down (busy=false, mic=true)", "mic started in ",
                 "talk key up after 1.50s", "hotkey up (recording=true)", "captured ", "transcribed ",
                 "total "}),
        (QStringList {"talk key \u2387 \u2192 EN", "hotkey down (busy=false, mic=true)", "mic started in ",
            "talk key up after 1.50s", "hotkey up (recording=true)", "captured ", "transcribed ",
            "total "}));
    QVERIFY(TestFiles::logContains(QStringLiteral("from release to paste into Paste Target")));
    QVERIFY(TestFiles::logContains(QStringLiteral("(5 words)")));
}

void TestDictationSession::tapGoesHandsFreeAndTheNextPressStops()
{
    start();
    press();
    QTRY_VERIFY(m_session->isRecording());
    release(200ms);
    QTRY_COMPARE(m_state->phase(), Phase::handsFree());
    QCOMPARE(m_session->pill().model().label(), QStringLiteral("Listening \u00B7 tap again to stop"));
    speak();
    // The second press stops at once; its release is not waited for.
    press();
    waitProcessed();
    QCOMPARE(history().size(), 1);
    QCOMPARE(history().first().text, spoken);
    QCOMPARE(m_session->machineState(), TalkKeyMachine::State::finishing);
    release(100ms);
    QTRY_COMPARE(m_session->machineState(), TalkKeyMachine::State::idle);
    QCOMPARE(history().size(), 1);
}

void TestDictationSession::shortRecordingKeepsOnlyLastWav()
{
    // A microphone that gives only what is fed: a pipe with room tone fills up with
    // seconds of silence while nobody records, which a recording would start with.
    const QString quiet = QStringLiteral("quiet");
    QString error;
    QVERIFY2(m_pulse.addSource(quiet, 16000, 1, &error), qPrintable(error));
    m_pulse.setRoomTone(quiet, false);
    QVERIFY(m_pulse.setDefaultSource(quiet));
    const auto restore = qScopeGuard([this, quiet] {
        QVERIFY(m_pulse.setDefaultSource(mic));
        QVERIFY(m_pulse.removeSource(quiet));
    });
    start();
    press();
    QTRY_VERIFY(m_session->isRecording());
    m_pulse.feed(quiet, PulseAudioFixture::sine(300, 0.4, 250ms, 16000, 1),
        PulseAudioFixture::Pace::asFastAsPossible);
    QVERIFY(m_pulse.waitFed(quiet));
    QTRY_VERIFY(m_session->pill().model().level() > 0.5);
    release();
    waitProcessed();

    QVERIFY(QFile::exists(lastWav()));
    const std::optional<std::vector<float>> kept = Wav::read(lastWav());
    QVERIFY(kept);
    QVERIFY2(!kept->empty() && kept->size() < 4800,
        qPrintable(QString::number(kept->size())));
    QVERIFY(history().isEmpty());
    QVERIFY(recordings().isEmpty());
    QCOMPARE(clipboardText(), QStringLiteral("old clipboard"));
    QVERIFY(m_injector->pastes.isEmpty());
    QCOMPARE(countLogged(QStringLiteral("transcribed ")), 0);
}

void TestDictationSession::chordLeavesNoTrace()
{
    start();
    QSignalSpy stopSound(&m_session->sounds().stopEffect(), &QSoundEffect::playingChanged);
    press();
    QTRY_VERIFY(m_session->isRecording());
    QTRY_VERIFY(m_session->sounds().startEffect().isPlaying());
    speak(500ms);
    m_keys->type(38); // "a" while the talk key is down
    QTRY_VERIFY(!m_session->isRecording());
    QCOMPARE(m_state->phase(), Phase::idle());
    QVERIFY(!m_session->pill().panel()->isVisible());
    QVERIFY(TestFiles::logContains(QStringLiteral("recording cancelled (talk key used with another key)")));
    // By the time the start sound has ended a stop sound would have begun.
    QTRY_VERIFY(!m_session->sounds().startEffect().isPlaying());
    QVERIFY(stopSound.isEmpty());
    release();
    QTRY_COMPARE(m_session->machineState(), TalkKeyMachine::State::idle);
    QVERIFY(!QFile::exists(lastWav()));
    QVERIFY(history().isEmpty());
    QVERIFY(recordings().isEmpty());
    QCOMPARE(countLogged(QStringLiteral("hotkey up")), 0);
    QVERIFY(m_processed->isEmpty());
}

void TestDictationSession::pressWhileBusyRecordsNothing()
{
    Options options;
    // The result stays on the pill long enough for a second press to meet a busy session.
    options.timings.resultShown = 10min;
    start(options);
    press();
    QTRY_VERIFY(m_session->isRecording());
    speak();
    release();
    QTRY_VERIFY_WITH_TIMEOUT(m_pillLabels.contains(QStringLiteral("Pasted \u00B7 also on clipboard")), 60000);
    QVERIFY(m_session->busy());

    press();
    QTRY_VERIFY(TestFiles::logContains(QStringLiteral("hotkey down (busy=true, mic=true)")));
    QVERIFY(!m_session->isRecording());
    QCOMPARE(m_state->phase(), Phase::transcribing());
    release();
    QTRY_COMPARE(countLogged(QStringLiteral("hotkey up (recording=false)")), 1);
    QCOMPARE(history().size(), 1);
    QCOMPARE(recordings().size(), 1);
    QCOMPARE(countLogged(QStringLiteral("mic started in ")), 1);
}

void TestDictationSession::silentRecordingKeepsTheClipboard()
{
    Options options;
    options.model = QStringLiteral("blank");
    start(options);
    press();
    QTRY_VERIFY(m_session->isRecording());
    m_pulse.feed(mic, std::vector<float>(8000, 0.0F));
    QVERIFY(m_pulse.waitFed(mic));
    release();
    waitProcessed();

    const QList<HistoryEntry> entries = history();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().raw, QString());
    QCOMPARE(entries.first().text, QString());
    QCOMPARE(entries.first().error, std::nullopt);
    QCOMPARE(clipboardText(), QStringLiteral("old clipboard"));
    QVERIFY(m_injector->pastes.isEmpty());
    QCOMPARE(countLogged(QStringLiteral("total ")), 0);
    QVERIFY(!m_pillLabels.contains(QStringLiteral("Pasted \u00B7 also on clipboard")));
}

void TestDictationSession::autoPasteOffCopies()
{
    start();
    m_state->setAutoPaste(false);
    press();
    QTRY_VERIFY(m_session->isRecording());
    speak();
    release();
    waitProcessed();

    QVERIFY(m_pillLabels.contains(QStringLiteral("Copied \u00B7 Ctrl+V to paste")));
    QVERIFY(TestFiles::logContains(QStringLiteral("s from release to clipboard")));
    QVERIFY(m_injector->pastes.isEmpty());
    QCOMPARE(clipboardText(), spoken);
    QCOMPARE(history().size(), 1);
    QCOMPARE(history().first().pastedInto, std::nullopt);
}

void TestDictationSession::failedTranscriptionKeepsTheRecording()
{
    start();
    // No on-device model for Vietnamese is installed: the recogniser refuses.
    ModeKeys keys;
    keys.modes[TalkKey::rightOption] = Mode::viToEn();
    m_state->setModeKeys(keys);
    press();
    QTRY_VERIFY(m_session->isRecording());
    speak(500ms);
    release();
    waitProcessed();

    const QList<HistoryEntry> entries = history();
    QCOMPARE(entries.size(), 1);
    const HistoryEntry& entry = entries.first();
    QVERIFY2(entry.error && entry.error->startsWith(QStringLiteral("transcribe failed: ")),
        qPrintable(entry.error.value_or(QStringLiteral("no error"))));
    QVERIFY(entry.error->size() > QStringLiteral("transcribe failed: ").size());
    QCOMPARE(entry.raw, QString());
    QCOMPARE(entry.text, QString());
    QCOMPARE(entry.mode, std::optional<QString>(QStringLiteral("vi>en")));
    QVERIFY(entry.audioFile && QFile::exists(*entry.audioFile));
    QCOMPARE(m_state->lastMessage(), *entry.error);
    QCOMPARE(clipboardText(), QStringLiteral("old clipboard"));
    QVERIFY(m_injector->pastes.isEmpty());
}

void TestDictationSession::limitStopsAndProcesses()
{
    Options options;
    options.timings.longestRecording = 1500ms;
    start(options);
    press();
    QTRY_VERIFY(m_session->isRecording());
    waitProcessed();
    QVERIFY(TestFiles::logContains(QStringLiteral("reached the 10-minute limit, stopping")));
    QCOMPARE(history().size(), 1);
    QCOMPARE(history().first().text, spoken);
    QCOMPARE(m_session->machineState(), TalkKeyMachine::State::idle);

    // The key comes up long after: nothing more happens.
    release(20s);
    QTRY_VERIFY(TestFiles::logContains(QStringLiteral("talk key up after 20.00s")));
    QCOMPARE(countLogged(QStringLiteral("hotkey up")), 1);
    QCOMPARE(history().size(), 1);
    QCOMPARE(m_processed->size(), 1);
}

void TestDictationSession::missingKeyAccessBlocksUntilGranted()
{
    Options options;
    options.trusted = false;
    start(options);
    QCOMPARE(m_state->phase(), Phase::blocked(QStringLiteral("grant Accessibility")));
    QCOMPARE(m_explained, 1);
    QCOMPARE(QSettings().value(DictationSession::askedAccessKey).toString(), QStringLiteral("true"));
    QCOMPARE(m_keys->starts, 0);

    m_trusted = true;
    QTRY_COMPARE(m_state->phase(), Phase::idle());
    QVERIFY(m_state->accessibilityTrusted());
    QCOMPARE(m_keys->starts, 1);
    QCOMPARE(m_state->lastMessage(), QStringLiteral("hotkey armed (EN \u2387)"));

    // Asked once in the life of the installation.
    m_session.reset();
    m_trusted = false;
    start(options);
    QCOMPARE(m_explained, 1);
}

void TestDictationSession::keyMapChangeTakesEffect()
{
    start();
    ModeKeys keys;
    keys.modes[TalkKey::rightCommand] = Mode::enToVi();
    m_state->setModeKeys(keys);
    QCOMPARE(m_state->lastMessage(),
        QStringLiteral("talk keys: \u2387 off, \u2756 EN \u2192 VI, \u21E7 off"));
    // Right Alt is off now; right Super starts a dictation in its own mode.
    press();
    m_keys->modifier(FakeHotkeySource::rightSuper, HotkeyMonitor::modifierMask(TalkKey::rightCommand),
        nowMs());
    QTRY_VERIFY(m_session->isRecording());
    QCOMPARE(logged({"talk key "}), QStringList {"talk key "});
    QVERIFY(TestFiles::logContains(QStringLiteral("talk key \u2756 \u2192 EN \u2192 VI")));
    m_keys->type(38);
    QTRY_VERIFY(!m_session->isRecording());
}

void TestDictationSession::retry_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("audioPresent");
    QTest::addColumn<bool>("fileStays");
    QTest::newRow("from failed audio") << History::audioDir() << true << false;
    QTest::newRow("from recordings") << History::recordingsDir() << true << true;
    QTest::newRow("audio missing") << History::recordingsDir() << false << true;
}

void TestDictationSession::retry()
{
    QFETCH(QString, folder);
    QFETCH(bool, audioPresent);
    QFETCH(bool, fileStays);
    start();
    m_state->setCleanupEnabled(false);
    const QString id = QStringLiteral("7F1B0C9E-0000-4000-8000-000000000001");
    const QString path = QDir(folder).filePath(id + QStringLiteral(".wav"));
    if (audioPresent) {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(Wav::write(PulseAudioFixture::sine(300, 0.4, 1000ms, 16000, 1), path));
    }
    HistoryEntry entry;
    entry.id = id;
    entry.date = QDateTime::currentDateTimeUtc();
    entry.audioSeconds = 1;
    entry.text = entry.raw = QStringLiteral("old words");
    entry.error = QStringLiteral("transcribe failed: something");
    entry.audioFile = path;
    entry.mode = QStringLiteral("en");
    History::append(entry, History::url());

    QSignalSpy retried(m_session.get(), &DictationSession::retried);
    TaskWaiter::wait(m_session->retry(entry));
    QCOMPARE(retried.size(), 1);
    QCOMPARE(m_state->historyVersion(), 1);
    const QList<HistoryEntry> entries = history();
    QCOMPARE(entries.size(), 1);
    const HistoryEntry& stored = entries.first();
    QCOMPARE(QFile::exists(path), audioPresent && fileStays);
    if (audioPresent) {
        QCOMPARE(stored.text, spoken);
        QCOMPARE(stored.raw, spoken);
        QCOMPARE(stored.error, std::nullopt);
        QCOMPARE(stored.audioFile, fileStays ? std::optional<QString>(path) : std::nullopt);
        QCOMPARE(clipboardText(), spoken);
        QCOMPARE(m_state->lastMessage(), QStringLiteral("retry transcribed 5 words"));
    } else {
        QCOMPARE(stored.text, QStringLiteral("old words"));
        QVERIFY(stored.error && stored.error->startsWith(QStringLiteral("retry failed: ")));
        QVERIFY(stored.error->size() > QStringLiteral("retry failed: ").size());
        QCOMPARE(m_state->lastMessage(), *stored.error);
        QCOMPARE(clipboardText(), QStringLiteral("old clipboard"));
    }
    QVERIFY(m_injector->pastes.isEmpty());
}

QTEST_MAIN(TestDictationSession)
#include "TestDictationSession.moc"
