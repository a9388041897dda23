#pragma once

#include <QString>

// Start at login: an XDG autostart entry for this binary, which the desktop runs when the
// user logs in.
class LoginItem {
public:
    // The user's XDG autostart folder, this binary.
    LoginItem();
    LoginItem(QString autostartFolder, QString command);

    [[nodiscard]] bool isRegistered() const;
    // "" on success, else a sentence for the user.
    [[nodiscard]] QString registerItem();
    [[nodiscard]] QString unregisterItem();

    // Where the entry is written.
    [[nodiscard]] QString entryPath() const;

private:
    QString m_folder;
    QString m_command;
};
