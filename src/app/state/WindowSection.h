#pragma once

#include <QString>

// The main window's sections, in the order every list of them uses. The tray and a second
// launch name a section without needing the window itself.
enum class WindowSection { home, history, settings };

// The section's title, which is also its label in the sidebar.
[[nodiscard]] inline QString sectionTitle(WindowSection section)
{
    switch (section) {
    case WindowSection::home:
        return QStringLiteral("Home");
    case WindowSection::history:
        return QStringLiteral("History");
    case WindowSection::settings:
        return QStringLiteral("Settings");
    }
    return {};
}
