#include "audio/AudioCaptureEngine.h"

#include "audio/SampleStore.h"

#include <QAudioSource>

namespace {

QString describe(QAudio::Error error)
{
    switch (error) {
    case QAudio::OpenError:
        return QStringLiteral("the audio input could not be opened");
    case QAudio::IOError:
        return QStringLiteral("the audio input stopped delivering audio");
    case QAudio::UnderrunError:
        return QStringLiteral("the audio input ran out of data");
    case QAudio::FatalError:
        return QStringLiteral("the sound system is not available");
    case QAudio::NoError:
        break;
    }
    return {};
}

} // namespace

AudioCaptureEngine::AudioCaptureEngine(const QAudioDevice& device, std::shared_ptr<SampleStore> store)
    : m_device(device)
    , m_store(std::move(store))
{
}

AudioCaptureEngine::~AudioCaptureEngine()
{
    stopCapture();
}

std::optional<QString> AudioCaptureEngine::startCapture()
{
    stopCapture();
    m_format = m_device.preferredFormat();
    m_converter.reset();
    if (!open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return QStringLiteral("cannot open the capture buffer");
    m_source = std::make_unique<QAudioSource>(m_device, m_format);
    m_source->start(this);
    if (const QAudio::Error error = m_source->error(); error != QAudio::NoError) {
        stopCapture();
        return describe(error);
    }
    // Qt stops the source with an error when its stream fails or its connection to the
    // sound server drops, and then waits for nobody: the recorder has to be told.
    connect(m_source.get(), &QAudioSource::stateChanged, this, [this](QAudio::State state) {
        if (state != QAudio::StoppedState || m_stopping || !m_source)
            return;
        if (const QAudio::Error error = m_source->error(); error != QAudio::NoError)
            Q_EMIT captureLost(describe(error));
    });
    if (*m_abandoned) {
        stopCapture();
        return QStringLiteral("the audio input answered too late");
    }
    return std::nullopt;
}

void AudioCaptureEngine::stopCapture()
{
    m_stopping = true;
    if (m_source) {
        m_source->stop();
        m_source.reset();
    }
    // The last few milliseconds are still inside the resampler's filter; without this
    // the end of every recording would be cut short.
    if (m_converter && !*m_abandoned && m_store->isCapturing()) {
        const std::vector<float> tail = m_converter->flush();
        if (!tail.empty())
            m_store->appendKeepingLevel(tail);
    }
    m_converter.reset();
    if (isOpen())
        close();
    m_stopping = false;
}

qint64 AudioCaptureEngine::readData(char* /*data*/, qint64 /*maxSize*/)
{
    return -1;
}

qint64 AudioCaptureEngine::writeData(const char* data, qint64 size)
{
    if (*m_abandoned || !m_store->isCapturing())
        return size;
    // The source's format is fixed for its life, but a converter is made for whatever the
    // buffers carry, so that a source reopened in another format still converts rightly.
    const QAudioFormat format = m_source ? m_source->format() : m_format;
    if (!m_converter || m_converter->inputFormat() != format)
        m_converter = std::make_unique<SampleConverter>(format);
    const std::vector<float> chunk
        = m_converter->convert(std::span<const char>(data, static_cast<std::size_t>(size)));
    // The resampler may keep a whole small write to itself (the sound server hands over
    // audio in any sizes); nothing came out, so the meter must not drop to silence.
    if (!m_converter->isValid() || chunk.empty())
        return size;
    if (m_stopping)
        m_store->appendKeepingLevel(chunk);
    else
        m_store->append(chunk, SampleConverter::peak(chunk));
    return size;
}
