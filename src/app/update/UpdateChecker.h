#pragma once

#include "DailyCheck.h"
#include "UpdateFeed.h"
#include "UpdateWindow.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <optional>

// The two ways of looking for updates: the user's "Check for Updates…", which always
// answers in the update window, and the quiet look at launch, at most once a day, which
// only speaks when there is something new and otherwise leaves a line in the log.
class UpdateChecker : public QObject {
    Q_OBJECT

public:
    explicit UpdateChecker(DailyCheck::Clock clock = &QDateTime::currentDateTimeUtc,
        std::chrono::milliseconds timeout = UpdateFeed::defaultTimeout, QObject* parent = nullptr);

    // Looks now and shows what it found. A look already under way is answered by that one.
    QCoro::Task<UpdateOutcome> checkNow();
    // Looks when a day has passed since the last look; nothing when it has not.
    QCoro::Task<std::optional<UpdateOutcome>> checkAtLaunch();

    [[nodiscard]] UpdateWindow& window() { return m_window; }

Q_SIGNALS:
    // A look, either kind, has its outcome (after the window shows it, when it does).
    void finished(const UpdateOutcome& outcome);

private:
    QCoro::Task<UpdateOutcome> look();

    DailyCheck m_daily;
    std::chrono::milliseconds m_timeout;
    UpdateWindow m_window;
    bool m_interactive = false;
    bool m_looking = false;
};
