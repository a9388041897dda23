#pragma once

#include "PhaseIcons.h"

#include <QObject>
#include <QString>

class AppState;
class QMenu;
class QSystemTrayIcon;

// The app's one presence on the desktop: a tray icon that follows the phase and opens
// the menu on either mouse button.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    TrayIcon(
        AppState& state, QMenu* menu, PhaseIcons icons = PhaseIcons(), QObject* parent = nullptr);
    ~TrayIcon() override;

    void show();
    // The picture shown now, by name.
    [[nodiscard]] QString iconName() const { return m_iconName; }
    [[nodiscard]] QSystemTrayIcon& icon() { return *m_icon; }

private:
    void follow();

    AppState& m_state;
    QMenu* m_menu;
    PhaseIcons m_icons;
    QSystemTrayIcon* m_icon;
    QString m_iconName;
};
