#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

// Where the pill goes: centred at the bottom of the usable area of the screen the user is
// looking at, which is taken to be the one under the pointer. Pure, so that layouts of
// several screens can be checked without having them.
namespace PillPlacement {

// How far the pill's lower edge stays above the bottom of the usable area, clear of a
// bottom panel's edge and of the taskbar's own pop-ups.
inline constexpr int bottomMargin = 28;

struct Screen {
    QRect frame; // the whole screen, in the desktop's coordinates
    QRect available; // the frame without panels and docks
};

// `screens` in the system's order. The first screen whose frame holds `pointer`, else
// the primary screen (`primary` indexes `screens`, or is absent), else nothing: the
// pill then stays where it was.
[[nodiscard]] std::optional<QPoint> origin(const QList<Screen>& screens,
    std::optional<qsizetype> primary, QPoint pointer, QSize pill);

} // namespace PillPlacement
