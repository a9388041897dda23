#pragma once

#include "audio/InputWatch.h"
#include "audio/RecorderError.h"
#include "audio/SampleStore.h"

#include <QAudioDevice>
#include <QByteArrayList>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AudioCaptureEngine;
class QMediaDevices;
class QThread;

// Captures the default audio input while a dictation runs, as one growing array of 16 kHz
// mono float samples, with the peak of the latest audio for the level meter. Whatever the
// device delivers is converted on a dedicated audio thread. When the inputs or the default
// input change mid-recording, capture is rebuilt on the new default and goes on into the
// same array. All public functions are for the thread the recorder lives on.
class AudioRecorder : public QObject {
    Q_OBJECT

public:
    static constexpr double targetRate = 16000;
    // A route change is retried this often, this far apart, before the recorder reports
    // the failure; a headset's new route settles within these.
    static constexpr int restartAttempts = 8;
    static constexpr std::chrono::milliseconds restartInterval{250};
    // After those, tries go on this far apart for as long as the recording runs: a sound
    // server that crashed and is started again (by systemd, by hand) takes seconds.
    static constexpr std::chrono::seconds slowRestartInterval{2};
    // How often the inputs are compared with those the recording started on.
    static constexpr std::chrono::milliseconds routeCheckInterval{250};
    // How long the audio thread gets to open or to stop an input. Either takes
    // milliseconds; past this the sound system is taken to be stuck, and the thread is
    // left behind with its engine while capture goes on from a fresh one.
    static constexpr std::chrono::seconds answerTimeout{3};

    // `inputs` is the sound server's own view of its inputs; without one the recorder
    // relies on Qt's, which misses a new default input and a replaced microphone.
    explicit AudioRecorder(std::unique_ptr<InputWatch> inputs, QObject* parent = nullptr);
    ~AudioRecorder() override;

    // Starts capturing the default input; does nothing when already recording. Empties the
    // samples first (the level keeps its value until new audio arrives).
    [[nodiscard]] std::optional<RecorderError> start(bool capturing = true);
    // Stops and returns a copy of everything captured; empty when not recording.
    std::vector<float> stop();
    // A copy of the samples from `index` to the end; empty when index is at or past it.
    [[nodiscard]] std::vector<float> samples(std::size_t from) const;
    // Peak absolute value of the most recently converted audio (1 is full scale).
    [[nodiscard]] float currentLevel() const;
    [[nodiscard]] std::shared_ptr<const SampleStore> store() const { return m_store; }
    [[nodiscard]] bool isRecording() const { return m_isRecording; }
    // Whether there is a default input that start() would open: what "microphone
    // authorised" means on Linux, which has no per-application permission.
    [[nodiscard]] bool hasInput() { return !defaultInput().isNull(); }

    // For tests: runs on the audio thread just before an engine stops (at stop, at a
    // restart, on destruction), which is where the sound system can get stuck.
    void setBeforeEngineStops(std::function<void()> hook) { m_beforeEngineStops = std::move(hook); }

Q_SIGNALS:
    // Capture was rebuilt after a route change on the `attempt`-th try.
    void restarted(int sampleRate, int attempt);
    // The quick tries all failed; recording stays on without audio, and tries go on
    // slowly until capture is back or stop() is called.
    void restartFailed(int attempts, const QString& error);
    // Audio stopped arriving mid-recording: the input or the whole sound server went away.
    // Once per loss.
    void captureLost(const QString& why);
    // Capture runs again after a loss, into the same recording.
    void captureBack();

private:
    struct Route {
        QByteArrayList inputs;
        QByteArray defaultInput;
        std::uint64_t inputChanges = 0;
        bool serverAnswers = true;
        friend bool operator==(const Route&, const Route&) = default;
    };

    [[nodiscard]] QAudioDevice defaultInput();
    [[nodiscard]] Route currentRoute();
    [[nodiscard]] std::optional<RecorderError> installAndStart();
    [[nodiscard]] std::optional<QString> startOwnCapture();
    void useOwnCapture(bool own);
    [[nodiscard]] int captureRate() const;
    void removeEngine();
    void leaveAudioThreadBehind();
    void onInputsChanged();
    void onCaptureLost(const QString& why);
    void markLost(const QString& why);
    void restart(int attempt);

    std::unique_ptr<InputWatch> m_inputs;
    std::shared_ptr<SampleStore> m_store;
    std::unique_ptr<QThread> m_audioThread;
    std::unique_ptr<AudioCaptureEngine> m_engine;
    // Capture over the sound server connection of our own, instead of m_engine, when Qt's
    // connection cannot open the input; at most one of the two is set.
    std::unique_ptr<ServerCapture> m_ownCapture;
    // Tells a loss reported by the own capture now running from one that was replaced.
    std::uint64_t m_ownCaptureCount = 0;
    bool m_capturingThroughOwn = false;
    std::unique_ptr<QMediaDevices> m_devices;
    QMetaObject::Connection m_routeObserver;
    Route m_route;
    QTimer m_routeCheck;
    QTimer m_retryTimer;
    int m_nextAttempt = 0;
    // Started when capture was lost; invalid while capture runs.
    QElapsedTimer m_lostFor;
    std::function<void()> m_beforeEngineStops;
    bool m_isRecording = false;
};
