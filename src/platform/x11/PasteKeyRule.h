#pragma once

#include "platform/TextInjector.h"

#include <QString>
#include <QStringList>

// Which paste key a window gets, from its WM_CLASS (instance and class names).
namespace PasteKeyRule {

// Settings keys (lists of WM_CLASS names) that add terminals to the built-in ones.
inline constexpr auto terminalsKey = "paste.terminals";
inline constexpr auto selectionTerminalsKey = "paste.selectionTerminals";

// Names are compared without regard to case, against both halves of WM_CLASS.
// `terminals` get Ctrl+Shift+V, `selectionTerminals` Shift+Insert; the user's lists
// win over the built-in ones, and of two lists that name a window, the selection list.
[[nodiscard]] PasteKey forWindow(const QString& instance, const QString& windowClass,
    const QStringList& terminals = {}, const QStringList& selectionTerminals = {});

// The same with the lists read from the app's settings.
[[nodiscard]] PasteKey forWindowWithSettings(const QString& instance, const QString& windowClass);

} // namespace PasteKeyRule
