#include "Updater.h"

Updater::Updater() = default;

Updater& Updater::controller()
{
    static Updater updater;
    return updater;
}

void Updater::checkForUpdates() { }

QString Updater::versionText() { return QStringLiteral(QUILLVOICE_VERSION " (?)"); }
