#pragma once

#include <QDateTime>

#include <functional>

// The quiet look for updates at launch happens at most once a day, however often the app
// is started: the time of the last look is kept in the settings.
class DailyCheck {
public:
    using Clock = std::function<QDateTime()>;

    static constexpr auto lastCheckKey = "update.lastCheck";

    explicit DailyCheck(Clock clock = &QDateTime::currentDateTimeUtc);

    // Whether a day has passed since the last look (or there was none); when it has, now
    // becomes the last look, so that a failing look is not retried at every launch either.
    [[nodiscard]] bool claim();

private:
    Clock m_clock;
};
