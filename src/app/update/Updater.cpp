#include "Updater.h"

#include "UpdateChecker.h"

namespace {

// Both live until the process ends: destroyed after the application object, the window
// would outlive the display connection it was made on.
UpdateChecker& checker()
{
    static UpdateChecker* instance = new UpdateChecker();
    return *instance;
}

// A version part the build did not know (no git history, say) shows as "?".
QString orUnknown(const char* text)
{
    const QString value = QString::fromUtf8(text).trimmed();
    return value.isEmpty() ? QStringLiteral("?") : value;
}

} // namespace

Updater::Updater()
{
    QCoro::connect(checker().checkAtLaunch(), this, [](const std::optional<UpdateOutcome>&) {});
}

Updater& Updater::controller()
{
    static Updater* updater = new Updater();
    return *updater;
}

void Updater::checkForUpdates()
{
    QCoro::connect(checker().checkNow(), this, [](const UpdateOutcome&) {});
}

QString Updater::versionText()
{
    return QStringLiteral("%1 (%2)").arg(
        orUnknown(QUILLVOICE_VERSION), orUnknown(QUILLVOICE_BUILD_NUMBER));
}
