// A WAV file as the retry reads it from recordings/ or failed-audio/. Whatever the header
// claims, the reader must stay inside the bytes it has, explain every refusal, and give
// finite samples that our own writer can store and read back.

#include "audio/Wav.h"

#include <QByteArray>

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A copy of its own, as the app's reader gets from QFile::readAll.
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString error;
    const std::optional<std::vector<float>> samples
        = Wav::decode(bytes, QStringLiteral("fuzz.wav"), &error);
    if (!samples) {
        if (error.isEmpty())
            __builtin_trap();
        return 0;
    }
    for (const float sample : *samples) {
        if (!std::isfinite(sample))
            __builtin_trap();
    }
    if (samples->size() > 1 << 16)
        return 0;
    const QByteArray again = Wav::encode(*samples, Wav::rate);
    if (again.size() != static_cast<qsizetype>(Wav::headerSize + 2 * samples->size()))
        __builtin_trap();
    const std::optional<std::vector<float>> reread
        = Wav::decode(again, QStringLiteral("again.wav"));
    if (!reread || reread->size() != samples->size())
        __builtin_trap();
    return 0;
}
