#include "testsupport/PulseAudioFixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <sys/prctl.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <numbers>

namespace {

void fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

QByteArray toPcm16(const std::vector<float>& samples)
{
    QByteArray bytes(static_cast<qsizetype>(2 * samples.size()), Qt::Uninitialized);
    char* out = bytes.data();
    for (const float x : samples) {
        const float clamped = std::clamp(x, -1.0F, 1.0F);
        qToLittleEndian(static_cast<std::int16_t>(std::lround(clamped * 32767.0F)), out);
        out += 2;
    }
    return bytes;
}

// Runs a tool to completion; its standard output, or a null string with the reason.
QString run(const QString& program, const QStringList& arguments, QString* error)
{
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
        fail(error, QStringLiteral("%1 is not installed (scripts/setup.sh installs it)").arg(program));
        return {};
    }
    QProcess process;
    process.start(path, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        fail(error, QStringLiteral("%1 %2 failed: %3")
                        .arg(program, arguments.join(QLatin1Char(' ')),
                            QString::fromLocal8Bit(process.readAllStandardError()).trimmed()));
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
        return {};
    }
    QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    return out.isNull() ? QStringLiteral("") : out;
}

} // namespace

PulseAudioFixture::~PulseAudioFixture()
{
    stop();
}

QString PulseAudioFixture::runtimeDir() const
{
    return qEnvironmentVariable("XDG_RUNTIME_DIR");
}

bool PulseAudioFixture::start(QString* error)
{
    if (isRunning())
        return true;
    const QString runtime = runtimeDir();
    // Never start a second server in a developer's real session.
    if (runtime.isEmpty() || !runtime.contains(QStringLiteral("quillvoice-test"))) {
        fail(error, QStringLiteral("PulseAudioFixture runs only inside tests/testsupport/isolated.sh"));
        return false;
    }
    // A feeder whose source was removed gets EPIPE instead of a fatal signal.
    std::signal(SIGPIPE, SIG_IGN);

    const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (program.isEmpty()) {
        fail(error, QStringLiteral("pulseaudio is not installed (scripts/setup.sh installs it)"));
        return false;
    }
    m_daemon = std::make_unique<QProcess>();
    m_daemon->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_daemon->setStandardOutputFile(QProcess::nullDevice());
    // A test that aborts never stops its server, which would then hold the test's error
    // output open and keep ctest waiting on it until the test's time limit.
    m_daemon->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_daemon->start(program,
        {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--use-pid-file=no"),
            QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--log-level=error"),
            QStringLiteral("-L"), QStringLiteral("module-native-protocol-unix"), QStringLiteral("-L"),
            QStringLiteral("module-null-sink sink_name=testsink"), QStringLiteral("-L"),
            QStringLiteral("module-always-sink")});
    if (!m_daemon->waitForStarted(10000)) {
        fail(error, QStringLiteral("pulseaudio did not start: %1").arg(m_daemon->errorString()));
        m_daemon.reset();
        return false;
    }
    const QDeadlineTimer deadline(std::chrono::seconds(20));
    while (!deadline.hasExpired()) {
        if (m_daemon->state() != QProcess::Running) {
            fail(error, QStringLiteral("pulseaudio exited at start (code %1)").arg(m_daemon->exitCode()));
            m_daemon.reset();
            return false;
        }
        if (QFile::exists(runtime + QStringLiteral("/pulse/native"))
            && !pactl({QStringLiteral("info")}).isNull())
            return true;
        QThread::msleep(50);
    }
    fail(error, QStringLiteral("pulseaudio did not answer within 20 s"));
    stop();
    return false;
}

void PulseAudioFixture::stop()
{
    // Feeders first: each closes its end of a pipe the daemon is about to drop.
    m_sources.clear();
    if (!m_daemon)
        return;
    if (m_daemon->state() != QProcess::NotRunning) {
        m_daemon->terminate();
        if (!m_daemon->waitForFinished(5000)) {
            m_daemon->kill();
            m_daemon->waitForFinished(5000);
        }
    }
    m_daemon.reset();
}

bool PulseAudioFixture::isRunning() const
{
    return m_daemon && m_daemon->state() == QProcess::Running;
}

qint64 PulseAudioFixture::pid() const
{
    return m_daemon ? m_daemon->processId() : 0;
}

QString PulseAudioFixture::pactl(const QStringList& arguments, QString* error) const
{
    return run(QStringLiteral("pactl"), arguments, error);
}

bool PulseAudioFixture::addSource(const QString& name, int rate, int channels, QString* error)
{
    if (m_sources.count(name)) {
        fail(error, QStringLiteral("source %1 exists already").arg(name));
        return false;
    }
    const QString fifo = runtimeDir() + QStringLiteral("/") + name + QStringLiteral(".fifo");
    const QString module = pactl({QStringLiteral("load-module"), QStringLiteral("module-pipe-source"),
                                     QStringLiteral("source_name=") + name, QStringLiteral("file=") + fifo,
                                     QStringLiteral("format=s16le"), QStringLiteral("rate=%1").arg(rate),
                                     QStringLiteral("channels=%1").arg(channels),
                                     QStringLiteral("source_properties=device.description=") + name},
        error);
    bool ok = false;
    const int index = module.trimmed().toInt(&ok);
    if (!ok)
        return false;
    Source source;
    source.module = index;
    source.rate = rate;
    source.channels = channels;
    const auto frameBytes = static_cast<std::size_t>(channels) * 2;
    source.feeder = std::make_unique<PulseAudioPipeFeeder>(fifo, frameBytes,
        static_cast<std::size_t>(rate) * frameBytes);
    if (!source.feeder->isConnected()) {
        fail(error, QStringLiteral("cannot open %1 for writing").arg(fifo));
        (void)pactl({QStringLiteral("unload-module"), QString::number(index)});
        return false;
    }
    m_sources.emplace(name, std::move(source));
    return true;
}

bool PulseAudioFixture::removeSource(const QString& name)
{
    const auto found = m_sources.find(name);
    if (found == m_sources.end())
        return false;
    const bool unloaded
        = !pactl({QStringLiteral("unload-module"), QString::number(found->second.module)}).isNull();
    m_sources.erase(found);
    return unloaded;
}

void PulseAudioFixture::removeAllSources()
{
    while (!m_sources.empty())
        (void)removeSource(m_sources.begin()->first);
}

QString PulseAudioFixture::addDefaultSource(int rate, int channels)
{
    const QString name = QStringLiteral("mic%1").arg(++m_defaultSourcesAdded);
    QString error;
    if (!addSource(name, rate, channels, &error) || !setDefaultSource(name))
        qFatal("cannot add a source: %s", qPrintable(error));
    return name;
}

bool PulseAudioFixture::setDefaultSource(const QString& name)
{
    return !pactl({QStringLiteral("set-default-source"), name}).isNull();
}

QString PulseAudioFixture::defaultSource() const
{
    return pactl({QStringLiteral("get-default-source")}).trimmed();
}

QStringList PulseAudioFixture::sources() const
{
    QStringList names;
    const QStringList lines = pactl({QStringLiteral("list"), QStringLiteral("short"),
                                        QStringLiteral("sources")})
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() > 1)
            names.append(fields.at(1));
    }
    return names;
}

void PulseAudioFixture::feed(const QString& source, const std::vector<float>& interleaved, Pace pace)
{
    const auto found = m_sources.find(source);
    if (found == m_sources.end())
        qFatal("PulseAudioFixture: no source %s", qPrintable(source));
    found->second.feeder->enqueue(toPcm16(interleaved), pace);
}

void PulseAudioFixture::setRoomTone(const QString& source, bool on)
{
    const auto found = m_sources.find(source);
    if (found == m_sources.end())
        qFatal("PulseAudioFixture: no source %s", qPrintable(source));
    found->second.feeder->setSilenceBetweenBlocks(on);
}

bool PulseAudioFixture::waitFed(const QString& source, std::chrono::milliseconds timeout)
{
    const auto found = m_sources.find(source);
    return found != m_sources.end() && found->second.feeder->waitIdle(timeout);
}

std::vector<float> PulseAudioFixture::sine(double frequency, double amplitude,
    std::chrono::milliseconds length, int rate, int channels)
{
    const auto frames = static_cast<std::size_t>(length.count()) * static_cast<std::size_t>(rate) / 1000;
    std::vector<float> mono(frames);
    for (std::size_t i = 0; i < frames; ++i)
        mono[i] = static_cast<float>(
            amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
    return spread(mono, channels);
}

std::vector<float> PulseAudioFixture::spread(const std::vector<float>& mono, int channels)
{
    std::vector<float> frames;
    frames.reserve(mono.size() * static_cast<std::size_t>(channels));
    for (const float x : mono)
        frames.insert(frames.end(), static_cast<std::size_t>(channels), x);
    return frames;
}

std::vector<float> PulseAudioFixture::speech(const QString& text, int rate, int channels,
    QString* error)
{
    QTemporaryDir dir;
    if (!dir.isValid()) {
        fail(error, QStringLiteral("no temporary folder"));
        return {};
    }
    const QString spoken = dir.filePath(QStringLiteral("spoken.wav"));
    const QString raw = dir.filePath(QStringLiteral("spoken.raw"));
    if (run(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), spoken, text}, error).isNull())
        return {};
    if (run(QStringLiteral("sox"), {spoken, QStringLiteral("-r"), QString::number(rate),
                                       QStringLiteral("-c"), QString::number(channels), QStringLiteral("-b"),
                                       QStringLiteral("16"), QStringLiteral("-e"), QStringLiteral("signed"),
                                       QStringLiteral("-t"), QStringLiteral("raw"), raw},
            error)
            .isNull())
        return {};
    QFile file(raw);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(error, QStringLiteral("sox wrote no audio"));
        return {};
    }
    const QByteArray bytes = file.readAll();
    std::vector<float> samples(static_cast<std::size_t>(bytes.size() / 2));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(qFromLittleEndian<std::int16_t>(bytes.constData() + 2 * i)) / 32768.0F;
    return samples;
}
