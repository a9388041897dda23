#pragma once

#include "state/WindowSection.h"
#include "support/Log.h"

#include <functional>
#include <utility>

// The one way into the main window for everything that is not the window itself: the
// tray, a second launch and the no-tray fallback. The window registers itself once at
// start, so these callers need not link it.
namespace MainWindowEntry {

namespace detail {

struct Entry {
    std::function<void(WindowSection)> handler;
    bool toldUnavailable = false;
};

inline Entry& entry()
{
    static Entry instance;
    return instance;
}

} // namespace detail

inline void setHandler(std::function<void(WindowSection)> handler)
{
    detail::entry().handler = std::move(handler);
}

[[nodiscard]] inline bool hasHandler()
{
    return static_cast<bool>(detail::entry().handler);
}

inline void show(WindowSection section)
{
    detail::Entry& entry = detail::entry();
    if (entry.handler) {
        entry.handler(section);
        return;
    }
    // Said once: a build without the window would otherwise fill the log at every click.
    if (!entry.toldUnavailable) {
        entry.toldUnavailable = true;
        Log::info(QStringLiteral("main window: not available"));
    }
}

} // namespace MainWindowEntry
