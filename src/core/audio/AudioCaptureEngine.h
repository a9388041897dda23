#pragma once

#include "audio/SampleConverter.h"

#include <QAudioDevice>
#include <QIODevice>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QAudioSource;
class SampleStore;

// One capture of one input device: a QAudioSource that pushes the device's raw audio into
// this object, which converts it to 16 kHz mono and appends it to the store. Lives on the
// recorder's audio thread; startCapture and stopCapture must run there too. The recorder
// makes a new engine for every start and every restart after a route change.
class AudioCaptureEngine : public QIODevice {
    Q_OBJECT

public:
    AudioCaptureEngine(const QAudioDevice& device, std::shared_ptr<SampleStore> store);
    ~AudioCaptureEngine() override;

    // Opens the device in its own preferred format; the sound system's complaint on failure.
    [[nodiscard]] std::optional<QString> startCapture();
    void stopCapture();
    // For an engine left behind because the sound system did not answer it: calling the
    // result makes the engine drop all audio from then on, and keep no tail when it stops.
    // Safe from any thread, also once the engine itself is gone.
    [[nodiscard]] std::function<void()> abandoner() const
    {
        return [flag = m_abandoned] { *flag = true; };
    }

    [[nodiscard]] const QAudioDevice& device() const { return m_device; }
    // The rate the device delivers, once capture has started.
    [[nodiscard]] int sampleRate() const { return m_format.sampleRate(); }

Q_SIGNALS:
    // The input stopped delivering by itself (the device or the whole sound server went
    // away); nothing more arrives from this engine.
    void captureLost(const QString& why);

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    QAudioDevice m_device;
    QAudioFormat m_format;
    std::shared_ptr<SampleStore> m_store;
    std::shared_ptr<std::atomic<bool>> m_abandoned = std::make_shared<std::atomic<bool>>(false);
    // Set while the capture stops: what still arrives then belongs to the recording but
    // leaves the level alone.
    bool m_stopping = false;
    std::unique_ptr<QAudioSource> m_source;
    std::unique_ptr<SampleConverter> m_converter;
};
