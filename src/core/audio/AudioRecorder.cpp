#include "audio/AudioRecorder.h"

#include "audio/AudioCaptureEngine.h"
#include "support/Log.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMediaDevices>
#include <QPointer>
#include <QThread>

#include <future>

namespace {

std::unique_ptr<QThread> makeAudioThread()
{
    auto thread = std::make_unique<QThread>();
    thread->setObjectName(QStringLiteral("audio capture"));
    thread->start();
    return thread;
}

} // namespace

AudioRecorder::AudioRecorder(std::unique_ptr<InputWatch> inputs, QObject* parent)
    : QObject(parent)
    , m_inputs(std::move(inputs))
    , m_store(std::make_shared<SampleStore>())
    , m_audioThread(makeAudioThread())
    , m_devices(std::make_unique<QMediaDevices>())
{
    // Qt 6.4 keeps its PulseAudio device list current but never emits audioInputsChanged
    // for it, so the route is also compared on a timer while recording.
    m_routeCheck.setInterval(routeCheckInterval);
    connect(&m_routeCheck, &QTimer::timeout, this, &AudioRecorder::onInputsChanged);
    m_retryTimer.setSingleShot(true);
    m_retryTimer.setInterval(restartInterval);
    connect(&m_retryTimer, &QTimer::timeout, this, [this] { restart(m_nextAttempt); });
}

AudioRecorder::~AudioRecorder()
{
    m_retryTimer.stop();
    removeEngine();
    m_audioThread->quit();
    // An engine that failed to open is deleted on this thread without anyone waiting for
    // it, and the sound system can hang in that as in any stop; the caller must not.
    if (!m_audioThread->wait(QDeadlineTimer(answerTimeout))) {
        Log::info(QStringLiteral("mic: the audio thread did not finish within %1 s, left behind")
                      .arg(answerTimeout.count()));
        QThread* stuck = m_audioThread.release();
        connect(stuck, &QThread::finished, stuck, &QObject::deleteLater);
    }
}

QAudioDevice AudioRecorder::defaultInput()
{
    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    const QByteArray serverDefault = m_inputs ? m_inputs->defaultInput() : QByteArray();
    if (serverDefault.isEmpty())
        return QMediaDevices::defaultAudioInput();
    for (const QAudioDevice& device : inputs) {
        if (device.id() == serverDefault)
            return device;
    }
    // The server's default is no microphone (a monitor of an output, say), or one that is
    // already gone and that Qt still lists.
    return {};
}

AudioRecorder::Route AudioRecorder::currentRoute()
{
    Route route;
    for (const QAudioDevice& device : QMediaDevices::audioInputs())
        route.inputs.append(device.id());
    route.defaultInput = defaultInput().id();
    route.inputChanges = m_inputs ? m_inputs->inputChanges() : 0;
    // Qt goes on listing the inputs of a sound server that has died; its own server
    // connection says otherwise.
    route.serverAnswers = !m_inputs || m_inputs->isAvailable();
    return route;
}

std::optional<RecorderError> AudioRecorder::start(bool capturing)
{
    if (m_isRecording)
        return std::nullopt;
    m_store->reset(capturing);
    if (auto error = installAndStart())
        return error;
    m_isRecording = true;
    m_route = currentRoute();
    m_routeObserver = connect(m_devices.get(), &QMediaDevices::audioInputsChanged, this,
        &AudioRecorder::onInputsChanged);
    m_routeCheck.start();
    return std::nullopt;
}

std::vector<float> AudioRecorder::stop()
{
    if (!m_isRecording)
        return {};
    disconnect(m_routeObserver);
    m_routeCheck.stop();
    m_retryTimer.stop();
    removeEngine();
    m_isRecording = false;
    m_lostFor.invalidate();
    return m_store->copy();
}

std::vector<float> AudioRecorder::samples(std::size_t from) const
{
    return m_store->copy(from);
}

float AudioRecorder::currentLevel() const
{
    return m_store->level();
}

std::optional<RecorderError> AudioRecorder::installAndStart()
{
    const QAudioDevice device = defaultInput();
    if (device.isNull() || device.preferredFormat().sampleRate() <= 0)
        return RecorderError::noInputDevice();

    auto engine = std::make_unique<AudioCaptureEngine>(device, m_store);
    // Only the engine capturing now may report a loss: one already replaced may still
    // have its report on the way.
    connect(engine.get(), &AudioCaptureEngine::captureLost, this,
        [this, reporter = engine.get()](const QString& why) {
            if (m_engine.get() == reporter)
                onCaptureLost(why);
        });
    engine->moveToThread(m_audioThread.get());
    auto opened = std::make_shared<std::promise<std::optional<QString>>>();
    std::future<std::optional<QString>> result = opened->get_future();
    QMetaObject::invokeMethod(engine.get(),
        [target = engine.get(), opened] { opened->set_value(target->startCapture()); },
        Qt::QueuedConnection);
    // Qt 6.4 waits for ever when the input it opens vanished a moment before (its stream
    // fails and it keeps waiting for it to become ready).
    if (result.wait_for(answerTimeout) != std::future_status::ready) {
        // The engine goes with its thread: it is deleted there, after the open, should the
        // sound system ever let go.
        engine->abandoner()();
        AudioCaptureEngine* stuck = engine.release();
        QMetaObject::invokeMethod(stuck, [stuck] { delete stuck; }, Qt::QueuedConnection);
        leaveAudioThreadBehind();
        return startOwnCapture()
            ? RecorderError::platform(QStringLiteral("the audio input did not answer"))
            : std::optional<RecorderError>();
    }
    if (const std::optional<QString> failure = result.get()) {
        // A failed engine leaves nothing installed, so the next start begins afresh.
        AudioCaptureEngine* failed = engine.release();
        QMetaObject::invokeMethod(failed, [failed] { delete failed; }, Qt::QueuedConnection);
        return startOwnCapture() ? RecorderError::platform(*failure)
                                 : std::optional<RecorderError>();
    }
    m_engine = std::move(engine);
    useOwnCapture(false);
    return std::nullopt;
}

std::optional<QString> AudioRecorder::startOwnCapture()
{
    // Qt 6.4 looks for a lost sound server once, three seconds after the loss, and then
    // fails every open for the rest of the process; our own connection is only worth a
    // try when the server answers it.
    if (!m_inputs || !m_inputs->isAvailable())
        return QStringLiteral("the sound server does not answer");
    const std::uint64_t id = ++m_ownCaptureCount;
    // The report comes from the capture's reader thread, which may outlive the recorder;
    // it is handed to the application's thread, where the recorder lives, and dropped
    // there when the recorder or that capture is gone.
    InputWatch::CaptureLost lost
        = [recorder = QPointer<AudioRecorder>(this), id](const QString& why) {
              QCoreApplication* app = QCoreApplication::instance();
              if (!app)
                  return;
              QMetaObject::invokeMethod(
                  app,
                  [recorder, id, why] {
                      if (recorder && recorder->m_ownCapture && recorder->m_ownCaptureCount == id)
                          recorder->onCaptureLost(why);
                  },
                  Qt::QueuedConnection);
          };
    auto opened = m_inputs->openCapture(m_store, std::move(lost),
        std::chrono::duration_cast<std::chrono::milliseconds>(answerTimeout));
    if (auto* failure = std::get_if<QString>(&opened))
        return *failure;
    m_ownCapture = std::move(std::get<std::unique_ptr<ServerCapture>>(opened));
    useOwnCapture(true);
    return std::nullopt;
}

void AudioRecorder::useOwnCapture(bool own)
{
    // Said when the way of capturing changes, not on every restart.
    if (own == m_capturingThroughOwn)
        return;
    m_capturingThroughOwn = own;
    Log::info(own ? QStringLiteral("mic: capturing through our own sound server connection")
                  : QStringLiteral("mic: capturing through Qt Multimedia"));
}

int AudioRecorder::captureRate() const
{
    return m_engine ? m_engine->sampleRate() : static_cast<int>(targetRate);
}

void AudioRecorder::removeEngine()
{
    // Bounded by answerTimeout like the engine's stop below.
    m_ownCapture.reset();
    if (!m_engine)
        return;
    // The engine is deleted on its own thread, after it has stopped delivering audio.
    AudioCaptureEngine* engine = m_engine.release();
    const std::function<void()> abandon = engine->abandoner();
    auto stopped = std::make_shared<std::promise<void>>();
    std::future<void> done = stopped->get_future();
    QMetaObject::invokeMethod(engine,
        [engine, stopped, hook = m_beforeEngineStops] {
            if (hook)
                hook();
            delete engine;
            stopped->set_value();
        },
        Qt::QueuedConnection);
    if (done.wait_for(answerTimeout) == std::future_status::ready)
        return;
    // Stopping can get stuck inside the sound system as opening can. The queued call
    // still deletes the engine should the thread ever come back; until then the engine
    // must keep nothing more, and the next start captures on a fresh thread.
    abandon();
    Log::info(QStringLiteral("mic: the audio input did not stop within %1 s, its capture thread is left behind")
                  .arg(answerTimeout.count()));
    leaveAudioThreadBehind();
}

void AudioRecorder::leaveAudioThreadBehind()
{
    // Destroying a QThread that still runs aborts the process. Should the sound system
    // ever let go, the thread ends once the work queued on it so far is done (the stuck
    // engine's deletion among it), and the thread object goes with it.
    QThread* stuck = m_audioThread.release();
    connect(stuck, &QThread::finished, stuck, &QObject::deleteLater);
    auto* last = new QObject;
    last->moveToThread(stuck);
    QMetaObject::invokeMethod(last,
        [last] {
            delete last;
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    m_audioThread = makeAudioThread();
}

void AudioRecorder::onInputsChanged()
{
    // Only a real change of route is worth a restart: the sound server also reports
    // changes that leave the inputs as they were, and the timer asks regardless.
    // The sound server's return is such a change too: capture is tried again at once.
    if (!m_isRecording || currentRoute() == m_route)
        return;
    restart(1);
}

void AudioRecorder::onCaptureLost(const QString& why)
{
    if (!m_isRecording)
        return;
    markLost(why);
    // A round of tries under way goes on; otherwise one starts now.
    if (!m_retryTimer.isActive())
        restart(1);
}

void AudioRecorder::markLost(const QString& why)
{
    // Said once per loss, however many tries it takes.
    if (m_lostFor.isValid())
        return;
    m_lostFor.start();
    Log::info(QStringLiteral("mic: capture lost (%1), trying to get it back while the recording runs")
                  .arg(why));
    Q_EMIT captureLost(why);
}

void AudioRecorder::restart(int attempt)
{
    if (!m_isRecording)
        return;
    // A new change starts a new round of tries; a pending retry of the old one is moot.
    m_retryTimer.stop();
    removeEngine();
    m_route = currentRoute();
    // Without its server Qt would try to open an input it still lists and wait for an
    // answer that never comes.
    std::optional<RecorderError> error;
    if (!m_route.serverAnswers)
        error = RecorderError::platform(QStringLiteral("the sound server does not answer"));
    else
        error = installAndStart();
    if (error) {
        markLost(error->description());
        if (attempt == restartAttempts) {
            Log::info(QStringLiteral("mic route changed, restart failed after %1 tries: %2")
                          .arg(attempt)
                          .arg(error->description()));
            Q_EMIT restartFailed(attempt, error->description());
        }
        m_nextAttempt = attempt + 1;
        m_retryTimer.start(attempt < restartAttempts ? std::chrono::milliseconds(restartInterval)
                                                     : std::chrono::milliseconds(slowRestartInterval));
        return;
    }
    const int rate = captureRate();
    Log::info(QStringLiteral("mic route changed: %1 Hz, recorder restarted (try %2)")
                  .arg(rate)
                  .arg(attempt));
    Q_EMIT restarted(rate, attempt);
    if (m_lostFor.isValid()) {
        Log::info(QStringLiteral("mic: capture is back after %1 s, the recording goes on")
                      .arg(static_cast<double>(m_lostFor.elapsed()) / 1000.0, 0, 'f', 1));
        m_lostFor.invalidate();
        Q_EMIT captureBack();
    }
}
