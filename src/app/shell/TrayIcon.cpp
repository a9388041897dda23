#include "TrayIcon.h"

#include "state/AppState.h"

#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>

TrayIcon::TrayIcon(AppState& state, QMenu* menu, PhaseIcons icons, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_menu(menu)
    , m_icons(std::move(icons))
    , m_icon(new QSystemTrayIcon(this))
{
    m_icon->setContextMenu(m_menu);
    // A left click opens the same menu: there is nothing else behind the icon.
    connect(m_icon, &QSystemTrayIcon::activated, this,
        [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger && !m_menu->isVisible())
                m_menu->popup(QCursor::pos());
        });
    connect(&m_state, &AppState::phaseChanged, this, &TrayIcon::follow);
    follow();
}

TrayIcon::~TrayIcon() = default;

void TrayIcon::show()
{
    m_icon->show();
}

void TrayIcon::follow()
{
    const Phase phase = m_state.phase();
    const QString name = m_icons.nameFor(phase);
    if (name != m_iconName) {
        m_iconName = name;
        m_icon->setIcon(m_icons.iconFor(phase));
    }
    m_icon->setToolTip(QStringLiteral("Quillvoice: ") + phase.label());
}
