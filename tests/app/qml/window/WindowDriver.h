#pragma once

#include "records/HistoryEntry.h"

#include <QDateTime>
#include <QImage>
#include <QPointF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

#include <optional>

// Drives the main window as a user would: items found by object name, clicked and
// hovered with the mouse; and writes the history the window reads.
namespace WindowDriver {

// The item of that name anywhere in the window; nullptr when there is none.
[[nodiscard]] QQuickItem* item(QQuickWindow* window, const QString& name);
[[nodiscard]] QString text(QQuickWindow* window, const QString& name);
// Whether the item is there and seen: it and every item above it are visible.
[[nodiscard]] bool shown(QQuickWindow* window, const QString& name);
// Clicks the middle of the item; false when it is not shown.
bool click(QQuickWindow* window, const QString& name);
// Moves the pointer to a point of the item, in the item's own coordinates.
void hover(QQuickWindow* window, QQuickItem* item, QPointF at);

// A dictation at `date` whose text has `words` words.
[[nodiscard]] HistoryEntry dictation(const QDateTime& date, int words, double audioSeconds,
    std::optional<QString> app = std::nullopt);
// Appends the entries to the history file of the support folder, as the session does.
void record(const QList<HistoryEntry>& entries);

// Grabs the window into "<build>/screenshots/<file>" and returns the image.
QImage screenshot(QQuickWindow* window, const QString& file);

} // namespace WindowDriver
