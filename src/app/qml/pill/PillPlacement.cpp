#include "pill/PillPlacement.h"

namespace PillPlacement {

std::optional<QPoint> origin(const QList<Screen>& screens, std::optional<qsizetype> primary,
    QPoint pointer, QSize pill)
{
    const Screen* chosen = nullptr;
    for (const Screen& screen : screens) {
        if (screen.frame.contains(pointer)) {
            chosen = &screen;
            break;
        }
    }
    if (!chosen && primary && *primary >= 0 && *primary < screens.size())
        chosen = &screens[*primary];
    if (!chosen)
        return std::nullopt;

    const QRect& area = chosen->available;
    // Halves round towards the left edge, as integer pixels must round one way.
    const int x = area.x() + (area.width() - pill.width()) / 2;
    const int y = area.y() + area.height() - bottomMargin - pill.height();
    return QPoint(x, y);
}

} // namespace PillPlacement
