#include "testsupport/PulseAudioPipeFeeder.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// Small slices keep real-time pacing smooth: 20 ms at 48 kHz stereo. Writes of up to
// PIPE_BUF bytes are atomic, so frames never split.
constexpr std::size_t maxSliceBytes = 3840;
constexpr std::chrono::milliseconds silenceSlice{20};

} // namespace

PulseAudioPipeFeeder::PulseAudioPipeFeeder(const QString& fifoPath, std::size_t bytesPerFrame,
    std::size_t bytesPerSecond)
    : m_fifoPath(fifoPath)
    , m_bytesPerFrame(bytesPerFrame)
    , m_bytesPerSecond(bytesPerSecond)
{
    // Non-blocking, so that a source that stops reading never pins this thread for good.
    m_fd = ::open(m_fifoPath.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    m_connected = m_fd >= 0;
    m_thread = std::thread([this] { run(); });
}

PulseAudioPipeFeeder::~PulseAudioPipeFeeder()
{
    {
        const std::lock_guard guard(m_lock);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
    if (m_fd >= 0)
        ::close(m_fd);
}

void PulseAudioPipeFeeder::enqueue(const QByteArray& bytes, Pace pace)
{
    {
        const std::lock_guard guard(m_lock);
        m_queue.push_back({bytes, pace});
    }
    m_changed.notify_all();
}

void PulseAudioPipeFeeder::setSilenceBetweenBlocks(bool on)
{
    const std::lock_guard guard(m_lock);
    m_silenceBetweenBlocks = on;
}

bool PulseAudioPipeFeeder::waitIdle(std::chrono::milliseconds timeout)
{
    std::unique_lock guard(m_lock);
    return m_changed.wait_for(guard, timeout, [this] { return m_queue.empty() && !m_busy; });
}

bool PulseAudioPipeFeeder::isConnected() const
{
    const std::lock_guard guard(m_lock);
    return m_connected;
}

std::size_t PulseAudioPipeFeeder::bytesWritten() const
{
    const std::lock_guard guard(m_lock);
    return m_written;
}

void PulseAudioPipeFeeder::run()
{
    auto nextSilence = std::chrono::steady_clock::now();
    while (true) {
        Block block;
        {
            std::unique_lock guard(m_lock);
            m_changed.wait_until(guard, nextSilence, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
                return;
            if (m_queue.empty()) {
                const bool silence = m_connected && m_silenceBetweenBlocks;
                guard.unlock();
                if (silence)
                    writeSilence();
                nextSilence += silenceSlice;
                continue;
            }
            block = std::move(m_queue.front());
            m_queue.pop_front();
            m_busy = true;
        }
        const bool ok = writeAll(block);
        nextSilence = std::chrono::steady_clock::now();
        {
            const std::lock_guard guard(m_lock);
            m_busy = false;
            if (!ok) {
                m_connected = false;
                m_queue.clear();
            }
        }
        m_changed.notify_all();
    }
}

bool PulseAudioPipeFeeder::writeAll(const Block& block)
{
    if (m_fd < 0)
        return false;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point begin = Clock::now();
    std::size_t done = 0;
    const auto size = static_cast<std::size_t>(block.bytes.size());
    while (done < size) {
        {
            const std::lock_guard guard(m_lock);
            if (m_stopping)
                return true;
        }
        if (block.pace == Pace::realTime) {
            const auto due = begin
                + std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double>(double(done) / double(m_bytesPerSecond)));
            std::this_thread::sleep_until(due);
        }
        pollfd waiting{m_fd, POLLOUT, 0};
        const int ready = ::poll(&waiting, 1, 50);
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0)
            continue;
        if (waiting.revents & (POLLERR | POLLHUP))
            return false;
        const std::size_t slice = std::min(maxSliceBytes / m_bytesPerFrame * m_bytesPerFrame, size - done);
        const ssize_t n = ::write(m_fd, block.bytes.constData() + done, slice);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
        const std::lock_guard guard(m_lock);
        m_written += static_cast<std::size_t>(n);
    }
    return true;
}

void PulseAudioPipeFeeder::writeSilence()
{
    const std::size_t frames = m_bytesPerSecond / m_bytesPerFrame
        * static_cast<std::size_t>(silenceSlice.count()) / 1000;
    const QByteArray zeros(static_cast<qsizetype>(std::max<std::size_t>(frames, 1) * m_bytesPerFrame), '\0');
    if (!writeAll({zeros, Pace::asFastAsPossible})) {
        const std::lock_guard guard(m_lock);
        m_connected = false;
    }
}
