#include "LoginItem.h"

#include <QCoreApplication>
#include <QStandardPaths>

LoginItem::LoginItem()
    : LoginItem(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + QStringLiteral("/autostart"),
          QCoreApplication::applicationFilePath())
{
}

LoginItem::LoginItem(QString autostartFolder, QString command)
    : m_folder(std::move(autostartFolder))
    , m_command(std::move(command))
{
}

bool LoginItem::isRegistered() const { return false; }

QString LoginItem::registerItem() { return QStringLiteral("Start at login is not available yet."); }

QString LoginItem::unregisterItem() { return {}; }
