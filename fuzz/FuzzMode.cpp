// A stored talk-key mode ("en", "vi>en", or an older build's "viToEn"): settings files
// are edited by hand and carried between versions. A raw value that reads as a mode
// must read back as the same mode from the raw value the mode itself writes.

#include "keys/Mode.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString raw
        = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString error;
    const std::optional<Mode> mode = Mode::decode(raw, &error);
    if (!mode) {
        if (!error.endsWith(raw))
            __builtin_trap();
        return 0;
    }
    if (mode->speak.isEmpty() || mode->write.isEmpty())
        __builtin_trap();
    const std::optional<Mode> again = Mode::fromRawValue(mode->rawValue());
    if (!again || !(*again == *mode) || again->rawValue() != mode->rawValue())
        __builtin_trap();
    (void)mode->title();
    (void)mode->tag();
    return 0;
}
