#include "session/LiveSources.h"

#include "audio/AudioRecorder.h"
#include "speech/Transcriber.h"

bool RecorderLiveRecording::isRecording() const
{
    return m_recorder.isRecording();
}

std::vector<float> RecorderLiveRecording::samples(std::size_t from) const
{
    return m_recorder.samples(from);
}

QCoro::Task<QString> TranscriberPieces::transcribe(
    std::vector<float> samples, QString language, QStringList vocabulary)
{
    // Not a coroutine of its own: the transcriber's task is handed back as it is, so
    // nothing of this adapter is touched once the transcription has started.
    return m_transcriber.transcribe(std::move(samples), std::move(language), std::move(vocabulary));
}
