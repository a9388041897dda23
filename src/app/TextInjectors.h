#pragma once

#include "platform/TextInjector.h"

#include <memory>

class InjectedKeys;

// Picks the paste keys for the desktop the app runs on.
namespace TextInjectors {

// The X11 injector when there is an X display ($DISPLAY); nothing otherwise. Give it
// the same `ownKeys` as the key source (HotkeySources::create), so that the talk keys
// never see the paste.
[[nodiscard]] std::unique_ptr<TextInjector> create(InjectedKeys* ownKeys);

} // namespace TextInjectors
