#pragma once

#include <QList>
#include <QRect>

#include <unistd.h>

// What trayer's panel holds, asked of the X server directly.
namespace TrayProbe {

// Where the windows of process `pid` inside trayer's panel are on the screen: its tray
// icon, once embedded. Qt cannot say itself: it never learns where the tray put its window.
[[nodiscard]] QList<QRect> windowsOf(qint64 pid = getpid());

} // namespace TrayProbe
