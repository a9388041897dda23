#pragma once

class QWindow;

// The few X11 window-manager hints Qt has no flag for. Each call does nothing outside X11.
namespace X11PanelHints {

// On every desktop, never in a task bar or pager. The pill bypasses the window manager,
// which makes all of this so already; the hints keep it so where a window manager or
// compositor takes the window in after all. Window managers drop _NET_WM_STATE when a
// window is hidden, so this belongs right before every show, while the window is unmapped
// and its properties are still ours to write.
void markAsPanel(QWindow* window);

// Whether a compositing manager blends the window's transparent pixels with what lies
// under it. Without one, X draws them as black (or garbage), so shaped content needs a
// mask. Outside X11 the display server always composites.
[[nodiscard]] bool compositing(QWindow* window);

} // namespace X11PanelHints
