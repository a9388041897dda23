#include "TalkKeyLogger.h"

#include "support/Log.h"

#include <QStringList>

TalkKeyLogger::TalkKeyLogger(HotkeySource& source, ModeKeys keys, QObject* parent)
    : QObject(parent)
    , m_source(source)
    , m_keys(std::move(keys))
    , m_monitor(source, m_keys.keys())
{
    m_monitor.setOnEvent([this](const HotkeyEvent& event, TalkKey key) { handle(event, key); });
}

bool TalkKeyLogger::arm()
{
    if (!m_monitor.start()) {
        const QString why = m_source.startFailure();
        Log::info(QStringLiteral("talk keys unavailable: ")
                  + (why.isEmpty() ? QStringLiteral("the key stream did not start") : why));
        return false;
    }
    QStringList armed;
    for (const auto& [key, mode] : m_keys.entries())
        armed << TalkKeys::glyph(key) + u' ' + mode.tag();
    Log::info(armed.isEmpty() ? QStringLiteral("talk keys armed: none is on")
                              : QStringLiteral("talk keys armed: ") + armed.join(QStringLiteral(", ")));
    return true;
}

void TalkKeyLogger::handle(const HotkeyEvent& event, TalkKey key)
{
    const TalkKeyMachine::State before = m_machine.state;
    const TalkKeyMachine::Action action = m_machine.handle(event);
    Log::info(describe(event, key, m_keys, action, before, m_machine.state));
}

QString TalkKeyLogger::describe(const HotkeyEvent& event, TalkKey key, const ModeKeys& keys,
                                TalkKeyMachine::Action action, TalkKeyMachine::State before,
                                TalkKeyMachine::State after)
{
    const std::optional<Mode> mode = keys.mode(key);
    QString text = QStringLiteral("talk key %1 (%2) ")
                       .arg(TalkKeys::glyph(key), mode.value_or(Mode::english()).rawValue());
    switch (event.kind) {
    case HotkeyEvent::Kind::down:
        text += QStringLiteral("down");
        break;
    case HotkeyEvent::Kind::up:
        text += QStringLiteral("up after %1s").arg(event.heldFor.count(), 0, 'f', 2);
        break;
    case HotkeyEvent::Kind::chord:
        text += QStringLiteral("chord");
        break;
    }
    // A short press answers "ignore" but switches the recording to hands-free.
    const bool handsFree =
        before == TalkKeyMachine::State::pressed && after == TalkKeyMachine::State::handsFree;
    return text + QStringLiteral(": ")
        + (handsFree ? QStringLiteral("hands-free") : TalkKeyMachine::name(action));
}
