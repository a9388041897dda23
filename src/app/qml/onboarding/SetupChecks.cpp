#include "onboarding/SetupChecks.h"

#include "platform/pulse/PulseInputWatch.h"
#include "platform/x11/X11Display.h"
#include "speech/Transcriber.h"

#include <QCoreApplication>
#include <QAudioDevice>
#include <QMediaDevices>

#include <memory>

namespace {

QString displayKeysProblem()
{
    const X11Display::Handle display(X11Display::open({}));
    if (!display) {
        return QCoreApplication::translate("SetupChecks",
            "There is no X display in this session: a Wayland session without X, for example.");
    }
    const X11Display::Probe probe = X11Display::probe(display.get());
    if (probe.ok)
        return {};
    // The probe names the missing extension for the log ("the display offers no XTEST").
    QString sentence = probe.missing;
    if (!sentence.isEmpty())
        sentence[0] = sentence[0].toUpper();
    return sentence + u'.';
}

} // namespace

SetupChecks SetupChecks::system()
{
    // One watch for the life of the checks: it keeps its connection to the sound server and
    // answers each look from what the server last said, so a poll costs nothing.
    auto watch = std::make_shared<PulseInputWatch>();
    return SetupChecks {
        .hasInput =
            [watch] {
                if (watch->isAvailable())
                    return !watch->defaultInput().isEmpty();
                // No PulseAudio protocol (plain ALSA): Qt's own view, read at start-up.
                return !QMediaDevices::defaultAudioInput().isNull();
            },
        .keysProblem = displayKeysProblem,
        .modelOnDisk = [] { return Transcriber::isDownloaded(Transcriber::defaultModel); },
    };
}
