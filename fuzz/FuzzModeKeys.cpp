// The talk keys' stored modes as QSettings hands them to ModeKeys::load: the current
// "keyMode." values and the older builds' "modeKey." / "talkKey" values it migrates.
// The first byte says which of the seven keys are stored and the second how each value
// is typed (a string, a list, bytes); the rest, split at '\n', are the values.
// Whatever is stored, the load gives a map whose modes all read back from their raw
// values, and saving it then loading it again gives the same map.

#include "keys/ModeKeys.h"

#include <QByteArray>
#include <QList>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

const char* const keys[] = {"keyMode.rightOption", "keyMode.rightCommand", "keyMode.rightShift",
    "modeKey.english", "modeKey.viToEn", "modeKey.enToVi", "talkKey"};

// One settings object over a file in a folder of its own, never written: values set
// without a sync stay in memory, so every input costs no disk.
QSettings& settings()
{
    static QTemporaryDir folder;
    static QSettings stored(
        folder.filePath(QStringLiteral("Quillvoice.conf")), QSettings::IniFormat);
    return stored;
}

void check(const ModeKeys& map)
{
    for (const auto& [key, mode] : map.modes) {
        const std::optional<Mode> again = Mode::fromRawValue(mode.rawValue());
        if (!again || !(*again == mode))
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const unsigned present = data[0];
    const unsigned typed = data[1];
    const QList<QByteArray> values
        = QByteArray(reinterpret_cast<const char*>(data + 2), static_cast<qsizetype>(size - 2))
              .split('\n');

    QSettings& stored = settings();
    stored.clear();
    qsizetype next = 0;
    for (unsigned i = 0; i < std::size(keys); ++i) {
        if (!(present & (1U << i)))
            continue;
        const QByteArray value = next < values.size() ? values[next++] : QByteArray();
        const QString key = QString::fromLatin1(keys[i]);
        switch ((typed >> (i % 4 * 2)) & 3U) {
        case 0:
        case 1:
            stored.setValue(key, QString::fromUtf8(value));
            break;
        case 2:
            stored.setValue(key, QString::fromUtf8(value).split(u','));
            break;
        case 3:
            stored.setValue(key, value);
            break;
        }
    }

    const ModeKeys map = ModeKeys::load(stored);
    check(map);
    if (const std::optional<ModeKeys> migrated = ModeKeys::legacy(stored))
        check(*migrated);

    stored.clear();
    map.save(stored);
    if (!(ModeKeys::load(stored) == map))
        __builtin_trap();
    return 0;
}
