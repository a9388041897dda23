#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

// A gate at the entrance of a library function, for tests linked with
// -Wl,--wrap=<function>: the test's __wrap_<function> calls enter() and leave() around
// the real function. While the gate is closed, calls wait at it, so a test can see what
// else happens while one call is in flight (another call entering, the main thread
// handling events) without relying on how long anything takes.
class CallGate {
public:
    // Calls entering from now on wait until open().
    void close();
    void open();

    // Runs on every arrival, on the calling thread, before it waits at a closed gate.
    void setOnArrival(std::function<void()> onArrival);

    // For the wrapper. A call waits at most `limit` at a closed gate, so a test whose
    // release never comes fails instead of hanging; timedOut() then says so.
    void enter(std::chrono::milliseconds limit = std::chrono::seconds(60));
    void leave();

    [[nodiscard]] int arrivals() const;
    [[nodiscard]] int mostInFlight() const;
    [[nodiscard]] bool timedOut() const;
    // Blocks the calling thread until `count` calls have arrived, at most `limit`.
    bool waitForArrivals(int count, std::chrono::milliseconds limit = std::chrono::seconds(60));
    // Back to open with no calls counted.
    void reset();

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::function<void()> m_onArrival;
    bool m_closed = false;
    bool m_timedOut = false;
    int m_arrivals = 0;
    int m_inFlight = 0;
    int m_mostInFlight = 0;
};
