#pragma once

#include "testsupport/PulseAudioPipeFeeder.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <map>
#include <memory>
#include <vector>

// A throwaway PulseAudio server for tests that need a real microphone: it runs inside the
// test's own $XDG_RUNTIME_DIR (see isolated.sh), so Qt Multimedia in the test process finds
// it as the session's sound server. Inputs are pipe sources that the test feeds with
// samples at whatever rate and channel count it chose for them. Start it before the first
// use of Qt Multimedia in the process; the daemon is stopped by its pid.
//
//     PulseAudioFixture pulse;
//     QVERIFY2(pulse.start(&error), qPrintable(error));
//     QVERIFY(pulse.addSource("mic", 48000, 2));
//     QVERIFY(pulse.setDefaultSource("mic"));
//     pulse.feed("mic", PulseAudioFixture::sine(440, 0.5, 1s, 48000, 2));
class PulseAudioFixture {
public:
    using Pace = PulseAudioPipeFeeder::Pace;

    PulseAudioFixture() = default;
    ~PulseAudioFixture();
    PulseAudioFixture(const PulseAudioFixture&) = delete;
    PulseAudioFixture& operator=(const PulseAudioFixture&) = delete;

    // Starts the daemon (with a null sink, so that output works too) and waits until it
    // answers. Refuses to run outside a throwaway runtime folder.
    [[nodiscard]] bool start(QString* error = nullptr);
    // Stops the feeders and the daemon; safe to call twice.
    void stop();
    [[nodiscard]] bool isRunning() const;
    [[nodiscard]] qint64 pid() const;

    // Adds a pipe source delivering 16-bit samples at `rate` with `channels` channels; Qt
    // lists it as an input whose description is the name. PulseAudio 16's pipe source
    // aborts the daemon on some rates with frames of more than 2 bytes (22050 Hz stereo,
    // 4 channels); 16, 44.1, 48 and 96 kHz, mono or stereo, are known to work.
    [[nodiscard]] bool addSource(const QString& name, int rate, int channels,
        QString* error = nullptr);
    // Unloads the source, as when a headset is unplugged.
    [[nodiscard]] bool removeSource(const QString& name);
    // For a test's cleanup(): removes every source added so far.
    void removeAllSources();
    [[nodiscard]] bool setDefaultSource(const QString& name);
    // A fresh source ("mic1", "mic2", …) made the server's default input; a server that
    // refuses ends the test program, as nothing after it could be meaningful.
    QString addDefaultSource(int rate, int channels);
    [[nodiscard]] QString defaultSource() const;
    // The server's sources, monitors included.
    [[nodiscard]] QStringList sources() const;

    // Queues interleaved frames (values in -1...1, in the source's channel count) to be
    // written into the source; returns at once. Real-time pace by default, as a microphone.
    // Between queued audio a source delivers silence in real time, as a microphone does,
    // unless its room tone is off (see setRoomTone).
    void feed(const QString& source, const std::vector<float>& interleaved,
        Pace pace = Pace::realTime);
    // Whether the source delivers silence between queued audio (on for a new source). Off,
    // it delivers nothing at all between feeds, so that the audio fed last stays the
    // latest audio, however long a test takes to look; the pipe source may then hold back
    // the last few milliseconds of a feed.
    void setRoomTone(const QString& source, bool on);
    // Waits until all queued audio of the source went into its pipe.
    [[nodiscard]] bool waitFed(const QString& source,
        std::chrono::milliseconds timeout = std::chrono::seconds(60));

    // Runs pactl against this server; its standard output, or a null string on failure.
    [[nodiscard]] QString pactl(const QStringList& arguments, QString* error = nullptr) const;

    // Test audio: a sine of `frequency` Hz and `amplitude` peak, the same on every channel.
    [[nodiscard]] static std::vector<float> sine(double frequency, double amplitude,
        std::chrono::milliseconds length, int rate, int channels);
    // Spoken English from espeak-ng, converted by sox to `rate` and `channels`; empty and
    // *error set when either tool fails.
    [[nodiscard]] static std::vector<float> speech(const QString& text, int rate, int channels,
        QString* error = nullptr);
    // Interleaved frames with every channel of each frame set to the mono sample.
    [[nodiscard]] static std::vector<float> spread(const std::vector<float>& mono, int channels);

private:
    struct Source {
        int module = -1;
        int rate = 0;
        int channels = 0;
        std::unique_ptr<PulseAudioPipeFeeder> feeder;
    };

    [[nodiscard]] QString runtimeDir() const;

    std::unique_ptr<QProcess> m_daemon;
    std::map<QString, Source> m_sources;
    int m_defaultSourcesAdded = 0;
};
