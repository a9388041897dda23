#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

// Writes 16-bit audio into one pipe source's FIFO on a thread of its own, optionally at
// the pace a real microphone would deliver it (the pipe source itself takes data as fast
// as it comes, and holds back the tail of what it got until more comes). Between queued
// blocks it writes silence in real time, as a microphone in a quiet room would, so that
// everything queued reaches the listeners. Stops on its own when the source goes away.
class PulseAudioPipeFeeder {
public:
    enum class Pace { realTime, asFastAsPossible };

    // `bytesPerFrame` and `bytesPerSecond` describe the source's format.
    PulseAudioPipeFeeder(const QString& fifoPath, std::size_t bytesPerFrame,
        std::size_t bytesPerSecond);
    ~PulseAudioPipeFeeder();
    PulseAudioPipeFeeder(const PulseAudioPipeFeeder&) = delete;
    PulseAudioPipeFeeder& operator=(const PulseAudioPipeFeeder&) = delete;

    void enqueue(const QByteArray& bytes, Pace pace);
    // Whether silence is written between queued blocks (the default); without it the
    // source delivers nothing at all until the next block.
    void setSilenceBetweenBlocks(bool on);
    // True once everything queued has gone into the pipe; false on timeout.
    [[nodiscard]] bool waitIdle(std::chrono::milliseconds timeout);
    // Whether the FIFO could be opened and is still being read.
    [[nodiscard]] bool isConnected() const;
    [[nodiscard]] std::size_t bytesWritten() const;

private:
    struct Block {
        QByteArray bytes;
        Pace pace;
    };
    void run();
    bool writeAll(const Block& block);

    void writeSilence();

    QString m_fifoPath;
    std::size_t m_bytesPerFrame;
    std::size_t m_bytesPerSecond;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Block> m_queue;
    bool m_busy = false;
    bool m_stopping = false;
    bool m_connected = true;
    bool m_silenceBetweenBlocks = true;
    std::size_t m_written = 0;
    int m_fd = -1;
    std::thread m_thread;
};
