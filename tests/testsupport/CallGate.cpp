#include "testsupport/CallGate.h"

#include <algorithm>
#include <utility>

void CallGate::close()
{
    const std::lock_guard guard(m_lock);
    m_closed = true;
}

void CallGate::open()
{
    {
        const std::lock_guard guard(m_lock);
        m_closed = false;
    }
    m_changed.notify_all();
}

void CallGate::setOnArrival(std::function<void()> onArrival)
{
    const std::lock_guard guard(m_lock);
    m_onArrival = std::move(onArrival);
}

void CallGate::enter(std::chrono::milliseconds limit)
{
    std::function<void()> onArrival;
    {
        const std::lock_guard guard(m_lock);
        ++m_arrivals;
        ++m_inFlight;
        m_mostInFlight = std::max(m_mostInFlight, m_inFlight);
        onArrival = m_onArrival;
    }
    m_changed.notify_all();
    if (onArrival)
        onArrival();
    std::unique_lock lock(m_lock);
    if (!m_changed.wait_for(lock, limit, [this] { return !m_closed; }))
        m_timedOut = true;
}

void CallGate::leave()
{
    {
        const std::lock_guard guard(m_lock);
        --m_inFlight;
    }
    m_changed.notify_all();
}

int CallGate::arrivals() const
{
    const std::lock_guard guard(m_lock);
    return m_arrivals;
}

int CallGate::mostInFlight() const
{
    const std::lock_guard guard(m_lock);
    return m_mostInFlight;
}

bool CallGate::timedOut() const
{
    const std::lock_guard guard(m_lock);
    return m_timedOut;
}

bool CallGate::waitForArrivals(int count, std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, limit, [this, count] { return m_arrivals >= count; });
}

void CallGate::reset()
{
    {
        const std::lock_guard guard(m_lock);
        m_onArrival = {};
        m_closed = false;
        m_timedOut = false;
        m_arrivals = 0;
        m_inFlight = 0;
        m_mostInFlight = 0;
    }
    m_changed.notify_all();
}
