#pragma once

#include <QString>

// Where every file of the application lives. Nothing here creates anything on disk.
namespace Paths {

// $XDG_DATA_HOME/Quillvoice (by default ~/.local/share/Quillvoice), fixed on first use.
[[nodiscard]] QString supportDir();

// supportDir with one entry name appended.
[[nodiscard]] QString inSupportDir(const QString& name);

} // namespace Paths
