#pragma once

#include "keys/HotkeySource.h"

#include <memory>

class InjectedKeys;

// Picks the key stream for the desktop the app runs on.
namespace HotkeySources {

// The X11 source when there is an X display ($DISPLAY); nothing otherwise (Wayland
// without XWayland has no global key stream we can read yet). Keys noted in `ownKeys`
// (the app's own paste, see TextInjectors::create) are dropped from the stream.
[[nodiscard]] std::unique_ptr<HotkeySource> create(InjectedKeys* ownKeys = nullptr);

} // namespace HotkeySources
