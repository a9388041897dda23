#pragma once

#include <QString>

#include <memory>

struct _XDisplay;

// What both the key source and the paste need of an X display, checked one way:
// XInput2 2.0 or later for the global key stream and XTEST for synthetic keys.
namespace X11Display {

struct Closer {
    void operator()(_XDisplay* display) const;
};
using Handle = std::unique_ptr<_XDisplay, Closer>;

struct Probe {
    int xiOpcode = 0;
    bool ok = false;
    QString missing; // what the display lacks, as a phrase for the log, when not ok
};

// An empty name means $DISPLAY; null when the display cannot be opened.
[[nodiscard]] _XDisplay* open(const QString& name);

[[nodiscard]] Probe probe(_XDisplay* display);

// Whether the named display can be opened and offers XInput2 2.0+ and XTEST.
[[nodiscard]] bool offersKeys(const QString& name = {});

// The XInput2 id of the slave keyboard that carries XTEST's synthetic keys on this
// display, or 0 when there is none.
[[nodiscard]] int xtestKeyboard(_XDisplay* display);

} // namespace X11Display
