#pragma once

struct _XDisplay;

// Catches X protocol errors for the requests made while it exists, instead of Xlib's
// default handler, which ends the process. Main thread only; traps do not nest.
class X11ErrorTrap {
public:
    explicit X11ErrorTrap(_XDisplay* display);
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

    // Waits for the server to answer every request so far; true when one of them failed.
    [[nodiscard]] bool failed();

private:
    _XDisplay* m_display;
};
