// The update feed's body, as any server at the feed address may send it, read against a
// running version taken from the first bytes. The outcome must be consistent: a newer
// version comes with an http(s) page and is newer by VersionNumber; a failure says why.
// Version numbers that parse print back to a number equal to themselves.

#include "UpdateFeed.h"
#include "VersionNumber.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace {

void checkVersion(const QString& text)
{
    const std::optional<VersionNumber> version = VersionNumber::parse(text);
    if (!version)
        return;
    const std::optional<VersionNumber> again = VersionNumber::parse(version->toString());
    if (!again || *again != *version || (*again <=> *version) != 0)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // "<running version>\n<feed body>"; without a line feed the running version is ours.
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype split = input.indexOf('\n');
    const QString current
        = split < 0 || split > 40 ? QStringLiteral("0.1.0") : QString::fromUtf8(input.left(split));
    const QByteArray body = split < 0 || split > 40 ? input : input.mid(split + 1);

    checkVersion(current);
    const UpdateOutcome outcome = UpdateFeed::read(body, current);
    switch (outcome.kind) {
    case UpdateOutcome::Kind::failed:
        if (outcome.error.isEmpty() || outcome.logLine.isEmpty())
            __builtin_trap();
        break;
    case UpdateOutcome::Kind::upToDate:
    case UpdateOutcome::Kind::newer: {
        checkVersion(outcome.latest);
        const std::optional<VersionNumber> latest = VersionNumber::parse(outcome.latest);
        const std::optional<VersionNumber> running = VersionNumber::parse(current);
        if (!latest || !running)
            __builtin_trap();
        const bool newer = outcome.kind == UpdateOutcome::Kind::newer;
        if (newer != (*latest > *running))
            __builtin_trap();
        const QString scheme = outcome.page.scheme().toLower();
        if (newer && scheme != u"https" && scheme != u"http")
            __builtin_trap();
        break;
    }
    }
    return 0;
}
