#include "AltModifierKey.h"

#include <X11/Xlib.h>

AltModifierKey::AltModifierKey(const QString& display, unsigned int keyCode)
{
    const QByteArray name = display.toLocal8Bit();
    Display* connection = XOpenDisplay(display.isEmpty() ? nullptr : name.constData());
    if (!connection)
        return;
    m_display = connection;
    XModifierKeymap* original = XGetModifierMapping(connection);
    m_original = original;
    XModifierKeymap* changed = XGetModifierMapping(connection);
    changed = XInsertModifiermapEntry(changed, static_cast<KeyCode>(keyCode), Mod1MapIndex);
    m_active = XSetModifierMapping(connection, changed) == MappingSuccess;
    XFreeModifiermap(changed);
    XSync(connection, False);
}

AltModifierKey::~AltModifierKey()
{
    auto* connection = static_cast<Display*>(m_display);
    if (!connection)
        return;
    if (m_original) {
        XSetModifierMapping(connection, static_cast<XModifierKeymap*>(m_original));
        XFreeModifiermap(static_cast<XModifierKeymap*>(m_original));
    }
    XCloseDisplay(connection);
}
