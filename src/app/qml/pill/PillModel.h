#pragma once

#include "keys/Mode.h"
#include "state/Phase.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// What the pill shows. The session writes the phase (through ListeningPill::show), the
// key's mode at the start of a recording and the microphone level while it records; the
// view only draws what the properties say, so every decision about the look is here.
class PillModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The pill makes its own model.")
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(QString label READ label NOTIFY phaseChanged)
    Q_PROPERTY(Indicator indicator READ indicator NOTIFY phaseChanged)
    Q_PROPERTY(double level READ level NOTIFY levelChanged)
    Q_PROPERTY(QString tag READ tag NOTIFY modeChanged)
public:
    // What stands at the front of the pill.
    enum class Indicator {
        Dot, // the red dot that beats with the voice
        Spinner,
        Check,
    };
    Q_ENUM(Indicator)

    explicit PillModel(QObject* parent = nullptr);

    [[nodiscard]] Phase phase() const { return m_phase; }
    void setPhase(const Phase& phase);
    [[nodiscard]] QString label() const { return m_phase.label(); }
    [[nodiscard]] Indicator indicator() const;

    // 0 (silence) to 1, already scaled for display by the session; held to that range.
    [[nodiscard]] double level() const { return m_level; }
    void setLevel(double level);

    [[nodiscard]] Mode mode() const { return m_mode; }
    void setMode(const Mode& mode);
    // The mode's tag, or empty for plain English, which needs no reminder.
    [[nodiscard]] QString tag() const;

Q_SIGNALS:
    void phaseChanged();
    void levelChanged();
    void modeChanged();

private:
    Phase m_phase = Phase::idle();
    double m_level = 0;
    Mode m_mode = Mode::english();
};
