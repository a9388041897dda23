#pragma once

#include <QSize>
#include <QString>
#include <Qt>

#include <memory>

class QQmlEngine;
class QQuickView;

// What every window of the app's QML module needs before it loads a screen.
namespace QuillvoiceTypes {

// Makes the types of the app's QML module known to QML once per process, whichever window
// comes first (the pill, the setup window, the explanation): registering twice would
// declare every type again. The static module is linked in, not loaded as a plugin, so
// nothing registers it by itself.
void registerOnce();

// The engine a window loads its screen with: the one it was given, or else one of its own
// made into `own`. Either way the module's types are registered and its files found.
[[nodiscard]] QQmlEngine* readyEngine(QQmlEngine* given, std::unique_ptr<QQmlEngine>& own);

// A window of one size, with a title bar and a close button only (its content is laid out
// for that size), centred in the primary screen's usable area.
[[nodiscard]] std::unique_ptr<QQuickView> fixedSizeView(
    QQmlEngine* engine, Qt::WindowType kind, const QString& title, QSize size);

} // namespace QuillvoiceTypes
