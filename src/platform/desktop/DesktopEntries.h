#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Installed applications' desktop entries, read for their names only. An entry's Exec
// and every other key are never used: any program can put a file in these folders.
namespace DesktopEntries {

// The folders searched, most important first: $XDG_DATA_HOME/applications (by default
// ~/.local/share/applications), then each of $XDG_DATA_DIRS (by default /usr/local/share
// and /usr/share) with /applications.
[[nodiscard]] QStringList applicationFolders();

// The name of the application that owns a window with this WM_CLASS: the Name, in the
// user's language where the entry has one, of the entry whose StartupWMClass is the
// window's class or instance, else of the entry whose file name is. Nothing when no
// shown entry matches.
[[nodiscard]] std::optional<QString> appNameForWindowClass(const QString& instance,
    const QString& windowClass);

} // namespace DesktopEntries
