/*
 * Chooses where hotkeys come from: X11 when DISPLAY is set, otherwise a null pointer callers must
 * expect.
 */
#include "HotkeySources.h"

#include "platform/x11/X11HotkeySource.h"

namespace HotkeySources {

std::unique_ptr<HotkeySource> create(InjectedKeys* ownKeys)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return nullptr;
    return std::make_unique<X11HotkeySource>(QString(), ownKeys);
}

} // namespace HotkeySources
