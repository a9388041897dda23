#include "platform/x11/X11Display.h"

#include "platform/x11/X11ErrorTrap.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

namespace X11Display {

void Closer::operator()(_XDisplay* display) const
{
    XCloseDisplay(display);
}

_XDisplay* open(const QString& name)
{
    const QByteArray bytes = name.toLocal8Bit();
    return XOpenDisplay(name.isEmpty() ? nullptr : bytes.constData());
}

Probe probe(_XDisplay* display)
{
    Probe result;
    result.missing = QStringLiteral("the display offers no XInput2 2.0");
    int event = 0;
    int error = 0;
    if (!XQueryExtension(display, "XInputExtension", &result.xiOpcode, &event, &error))
        return result;
    // Asking for 2.2 gets raw events that arrive even during grabs; 2.0 still works.
    int major = 2;
    int minor = 2;
    {
        X11ErrorTrap trap(display);
        if (XIQueryVersion(display, &major, &minor) != Success || trap.failed() || major < 2)
            return result;
    }
    int testEvent = 0;
    int testError = 0;
    int testMajor = 0;
    int testMinor = 0;
    if (!XTestQueryExtension(display, &testEvent, &testError, &testMajor, &testMinor)) {
        result.missing = QStringLiteral("the display offers no XTEST");
        return result;
    }
    result.ok = true;
    result.missing.clear();
    return result;
}

bool offersKeys(const QString& name)
{
    const Handle display(open(name));
    return display && probe(display.get()).ok;
}

int xtestKeyboard(_XDisplay* display)
{
    // The server marks its XTEST devices with a property that clients cannot change
    // or add, which is surer than the device's name.
    const Atom marker = XInternAtom(display, "XTEST Device", True);
    if (marker == None)
        return 0;
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
    if (!devices)
        return 0;
    int found = 0;
    for (int i = 0; i < count && found == 0; ++i) {
        if (devices[i].use != XISlaveKeyboard)
            continue;
        int propertyCount = 0;
        Atom* properties = XIListProperties(display, devices[i].deviceid, &propertyCount);
        for (int p = 0; p < propertyCount; ++p) {
            if (properties[p] == marker)
                found = devices[i].deviceid;
        }
        XFree(properties);
    }
    XIFreeDeviceInfo(devices);
    return found;
}

} // namespace X11Display
