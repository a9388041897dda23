#include "pill/PillModel.h"

#include <algorithm>
#include <cmath>

PillModel::PillModel(QObject* parent)
    : QObject(parent)
{
}

void PillModel::setPhase(const Phase& phase)
{
    if (phase == m_phase)
        return;
    m_phase = phase;
    Q_EMIT phaseChanged();
}

PillModel::Indicator PillModel::indicator() const
{
    switch (m_phase.kind()) {
    case Phase::Kind::listening:
    case Phase::Kind::handsFree:
        return Indicator::Dot;
    case Phase::Kind::copied:
    case Phase::Kind::pasted:
        return Indicator::Check;
    default:
        return Indicator::Spinner;
    }
}

void PillModel::setLevel(double level)
{
    // A NaN from a broken meter would freeze the dot at an undefined size.
    const double held = std::isnan(level) ? 0.0 : std::clamp(level, 0.0, 1.0);
    if (held == m_level)
        return;
    m_level = held;
    Q_EMIT levelChanged();
}

void PillModel::setMode(const Mode& mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    Q_EMIT modeChanged();
}

QString PillModel::tag() const
{
    return m_mode == Mode::english() ? QString() : m_mode.tag();
}
