#pragma once

#include "keys/HotkeyMonitor.h"
#include "keys/ModeKeys.h"
#include "keys/TalkKeyMachine.h"

#include <QObject>

// The talk keys armed with the stored key map, and every event with the tap/hold
// machine's answer written to the log. Stands where the dictation session will.
class TalkKeyLogger : public QObject {
    Q_OBJECT
public:
    // The source is not owned; it must outlive the logger.
    TalkKeyLogger(HotkeySource& source, ModeKeys keys, QObject* parent = nullptr);

    // Starts watching the keys; false (and a log line) when the key stream is not there.
    [[nodiscard]] bool arm();

    [[nodiscard]] TalkKeyMachine::State state() const { return m_machine.state; }

    // The log line for one event and the machine's answer to it.
    [[nodiscard]] static QString describe(const HotkeyEvent& event, TalkKey key, const ModeKeys& keys,
                                          TalkKeyMachine::Action action, TalkKeyMachine::State before,
                                          TalkKeyMachine::State after);

private:
    void handle(const HotkeyEvent& event, TalkKey key);

    HotkeySource& m_source;
    ModeKeys m_keys;
    HotkeyMonitor m_monitor;
    TalkKeyMachine m_machine;
};
