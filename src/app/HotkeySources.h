#pragma once

#include "keys/HotkeySource.h"

#include <memory>

// Picks the key stream for the desktop the app runs on.
namespace HotkeySources {

// The X11 source when there is an X display ($DISPLAY); nothing otherwise (Wayland
// without XWayland has no global key stream we can read yet).
[[nodiscard]] std::unique_ptr<HotkeySource> create();

} // namespace HotkeySources
