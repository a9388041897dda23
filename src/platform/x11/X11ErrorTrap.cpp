#include "platform/x11/X11ErrorTrap.h"

#include <X11/Xlib.h>

namespace {

int trappedError = 0;
XErrorHandler previousHandler = nullptr;

int recordError(Display*, XErrorEvent* error)
{
    trappedError = error->error_code;
    return 0;
}

} // namespace

X11ErrorTrap::X11ErrorTrap(_XDisplay* display)
    : m_display(display)
{
    trappedError = 0;
    previousHandler = XSetErrorHandler(recordError);
}

X11ErrorTrap::~X11ErrorTrap()
{
    XSync(m_display, False);
    XSetErrorHandler(previousHandler);
}

bool X11ErrorTrap::failed()
{
    XSync(m_display, False);
    return trappedError != 0;
}
