#include "account/AccountFailure.h"

#include <QCoreApplication>

namespace Account {

Failure Failure::badReply(const QString& detail)
{
    return Failure(Kind::badReply, 0, detail);
}

QString Failure::description() const
{
    switch (m_kind) {
    case Kind::server:
        return QCoreApplication::translate(
            "Account", "Quillvoice had a problem (%1). Try again in a minute.")
            .arg(m_status);
    case Kind::badEmail:
        return QCoreApplication::translate("Account", "That email address doesn't look right.");
    case Kind::badCode:
        return QCoreApplication::translate(
            "Account", "That code didn't work. Check it, or send a new one.");
    case Kind::tooMany:
        return QCoreApplication::translate(
            "Account", "Too many tries. Wait a minute, then try again.");
    case Kind::signedOut:
        return QCoreApplication::translate(
            "Account", "You're signed out. Sign in again to keep cleanup on.");
    case Kind::needsFreshCode:
        return QCoreApplication::translate("Account",
            "For your safety, confirm it's you first: send a new code and sign in again.");
    case Kind::offline:
        return QCoreApplication::translate(
            "Account", "Couldn't reach Quillvoice. Check your connection.");
    case Kind::noKeyring:
        return QCoreApplication::translate("Account",
            "Signing in needs a keyring (Secret Service, such as GNOME Keyring or KWallet) to "
            "keep your session. Set one up or unlock it, then sign in again.");
    case Kind::badReply:
        return QCoreApplication::translate(
            "Account", "Quillvoice sent an answer that couldn't be read (%1).")
            .arg(m_detail);
    }
    return {};
}

QString Failure::name() const
{
    switch (m_kind) {
    case Kind::server:
        return QStringLiteral("server(%1)").arg(m_status);
    case Kind::badEmail:
        return QStringLiteral("badEmail");
    case Kind::badCode:
        return QStringLiteral("badCode");
    case Kind::tooMany:
        return QStringLiteral("tooMany");
    case Kind::signedOut:
        return QStringLiteral("signedOut");
    case Kind::needsFreshCode:
        return QStringLiteral("needsFreshCode");
    case Kind::offline:
        return QStringLiteral("offline");
    case Kind::noKeyring:
        return QStringLiteral("noKeyring");
    case Kind::badReply:
        return description();
    }
    return {};
}

} // namespace Account
