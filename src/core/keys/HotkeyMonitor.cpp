#include "keys/HotkeyMonitor.h"

#include "keys/EventClock.h"

#include <QPointer>
#include <QTimer>

HotkeyMonitor::HotkeyMonitor(HotkeySource& source, QSet<TalkKey> keys, QObject* parent)
    : QObject(parent)
    , m_source(source)
    , m_keys(std::move(keys))
    , m_clock([] { return std::chrono::steady_clock::now(); })
    , m_scheduler([](std::chrono::milliseconds delay, QObject* context, std::function<void()> task) {
        QTimer::singleShot(delay, context, std::move(task));
    })
{
    m_downAt = m_clock();
    connect(&m_source, &HotkeySource::keyDown, this, &HotkeyMonitor::handleKeyDown);
    connect(&m_source, &HotkeySource::flagsChanged, this, &HotkeyMonitor::handleFlagsChanged);
    // Without this, the next press of a key that was down when the stream broke would
    // be taken for its release.
    connect(&m_source, &HotkeySource::streamInterrupted, this, [this] {
        m_current.reset();
        m_pending = false;
    });
}

bool HotkeyMonitor::start()
{
    return m_source.start();
}

quint64 HotkeyMonitor::modifierMask(TalkKey key)
{
    switch (key) {
    case TalkKey::rightOption:
        return ModifierFlag::alternate;
    case TalkKey::rightCommand:
        return ModifierFlag::command;
    case TalkKey::rightShift:
        return ModifierFlag::shift;
    }
    return 0;
}

void HotkeyMonitor::handleKeyDown(const RawKeyEvent&)
{
    if (m_pending) {
        // A letter typed while right Shift is held back: the user is typing a capital,
        // so that press is dropped for good, its release included.
        m_pending = false;
        m_current.reset();
        return;
    }
    if (m_current)
        emitLater(Event::chord(), *m_current);
}

void HotkeyMonitor::handleFlagsChanged(const RawKeyEvent& event)
{
    const std::optional<TalkKey> key = keyWithCode(event.keyCode);
    if (!key)
        return;

    if (m_current == key) {
        m_current.reset();
        if (m_pending) {
            // A quick right Shift tap: its press was still held back.
            m_pending = false;
            emitLater(Event::down(), *key);
        }
        emitLater(Event::up(heldUntil(event.timestamp)), *key);
        return;
    }
    if (m_current)
        return;
    if ((event.flags & modifierMask(*key)) == 0)
        return;

    m_current = key;
    m_downStamp = event.timestamp;
    m_downAt = m_clock();
    EventClock::calibrate(event.timestamp);

    if (*key != TalkKey::rightShift) {
        emitLater(Event::down(), *key);
        return;
    }
    m_pending = true;
    const int generation = ++m_pendingGeneration;
    const QPointer<HotkeyMonitor> self(this);
    m_scheduler(shiftHoldBack, this, [self, generation, pressed = *key] {
        if (!self || !self->m_pending || self->m_pendingGeneration != generation
            || self->m_current != pressed)
            return;
        self->m_pending = false;
        self->emitNow(Event::down(), pressed);
    });
}

std::optional<TalkKey> HotkeyMonitor::keyWithCode(quint32 keyCode) const
{
    for (const TalkKey key : TalkKeys::all) {
        if (m_keys.contains(key) && m_source.keyCode(key) == keyCode)
            return key;
    }
    return std::nullopt;
}

std::chrono::duration<double> HotkeyMonitor::heldUntil(quint64 releaseStamp) const
{
    const std::optional<double> nanos = EventClock::nanosPerTick();
    if (nanos && m_downStamp != 0 && releaseStamp >= m_downStamp)
        return std::chrono::duration<double>(static_cast<double>(releaseStamp - m_downStamp) * *nanos
                                             / 1e9);
    return std::chrono::duration<double>(m_clock() - m_downAt);
}

void HotkeyMonitor::emitLater(const Event& event, TalkKey key)
{
    // Posted, so that whoever handles the event never runs inside the source's reading
    // of the key stream; posted events keep their order.
    QMetaObject::invokeMethod(
        this, [this, event, key] { emitNow(event, key); }, Qt::QueuedConnection);
}

void HotkeyMonitor::emitNow(const Event& event, TalkKey key)
{
    if (m_onEvent)
        m_onEvent(event, key);
}
