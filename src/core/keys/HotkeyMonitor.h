#pragma once

#include "keys/HotkeyEvent.h"
#include "keys/HotkeySource.h"
#include "keys/TalkKey.h"

#include <QObject>
#include <QSet>

#include <chrono>
#include <functional>
#include <optional>

// Watches the global key stream for the talk keys that are on and reports, per key,
// when it goes down, when it comes up (with how long it was held) and when another key
// is typed while it is down. Only one talk key is tracked at a time. Right Shift is an
// ordinary typing modifier, so its press is held back briefly in case a letter follows.
// Lives on the main thread.
class HotkeyMonitor : public QObject {
    Q_OBJECT
public:
    using Event = HotkeyEvent;
    using EventHandler = std::function<void(const Event& event, TalkKey key)>;
    using TimePoint = std::chrono::steady_clock::time_point;
    using Clock = std::function<TimePoint()>;
    // Runs `task` on the main thread after `delay`, unless `context` is gone by then.
    using Scheduler =
        std::function<void(std::chrono::milliseconds delay, QObject* context, std::function<void()> task)>;

    static constexpr std::chrono::milliseconds shiftHoldBack{200};

    // The source is not owned; it must outlive the monitor.
    HotkeyMonitor(HotkeySource& source, QSet<TalkKey> keys, QObject* parent = nullptr);

    // Begins listening; false when the source cannot deliver the key stream.
    [[nodiscard]] bool start();

    // Receives every event on the main thread, in the order the keys moved.
    void setOnEvent(EventHandler handler) { m_onEvent = std::move(handler); }

    [[nodiscard]] const QSet<TalkKey>& keys() const { return m_keys; }
    void setKeys(QSet<TalkKey> keys) { m_keys = std::move(keys); }

    [[nodiscard]] std::optional<TalkKey> current() const { return m_current; }
    void setCurrent(std::optional<TalkKey> key) { m_current = key; }

    [[nodiscard]] bool pending() const { return m_pending; }
    void setPending(bool pending) { m_pending = pending; }

    // The stream from the source; public so that other sources can feed it too.
    void handleKeyDown(const RawKeyEvent& event);
    void handleFlagsChanged(const RawKeyEvent& event);

    // The modifier flag a talk key sets while it is down.
    [[nodiscard]] static quint64 modifierMask(TalkKey key);

    // For tests: where "now" and the right Shift delay come from.
    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setScheduler(Scheduler scheduler) { m_scheduler = std::move(scheduler); }

private:
    [[nodiscard]] std::optional<TalkKey> keyWithCode(quint32 keyCode) const;
    [[nodiscard]] std::chrono::duration<double> heldUntil(quint64 releaseStamp) const;
    void emitLater(const Event& event, TalkKey key);
    void emitNow(const Event& event, TalkKey key);

    HotkeySource& m_source;
    QSet<TalkKey> m_keys;
    EventHandler m_onEvent;
    std::optional<TalkKey> m_current;
    quint64 m_downStamp = 0;
    TimePoint m_downAt;
    bool m_pending = false;
    int m_pendingGeneration = 0;
    Clock m_clock;
    Scheduler m_scheduler;
};
