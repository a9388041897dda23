#pragma once

#include <QObject>
#include <QString>

// "Check for Updates…": reads the version feed named in the settings and tells the user
// whether a newer Quillvoice exists. One per process.
class Updater : public QObject {
    Q_OBJECT

public:
    // Created once on first use; starts the at-most-daily silent check.
    static Updater& controller();

    // The "Check for Updates…" action: checks now and tells the user the outcome in a
    // small window of ours.
    void checkForUpdates();

    // e.g. "0.1.0 (41)"; the version row of Settings.
    static QString versionText();

private:
    Updater();
};
