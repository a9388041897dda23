/*
 * Runs looks for updates one at a time and decides which outcomes reach the window. Both public
 * calls go through look(), and a press made while one is running marks it interactive and waits
 * for finished(). look() clears both flags before that signal, so a receiver can start the next
 * look from it.
 */
#include "UpdateChecker.h"

#include "support/Log.h"

#include <QCoroSignal>

UpdateChecker::UpdateChecker(
    DailyCheck::Clock clock, std::chrono::milliseconds timeout, QObject* parent)
    : QObject(parent)
    , m_daily(std::move(clock))
    , m_timeout(timeout)
{
}

QCoro::Task<UpdateOutcome> UpdateChecker::look()
{
    m_looking = true;
    auto fetch = UpdateFeed::check(
        UpdateFeed::configured(), QStringLiteral(QUILLVOICE_VERSION), m_timeout);
    const UpdateOutcome outcome = co_await fetch;
    m_looking = false;
    Log::info(outcome.logLine);
    // A press of "Check for Updates…" during a quiet look turns its answer into a spoken one.
    const bool speak = m_interactive || outcome.kind == UpdateOutcome::Kind::newer;
    if (speak)
        m_window.showOutcome(outcome, m_interactive);
    m_interactive = false;
    Q_EMIT finished(outcome);
    co_return outcome;
}

QCoro::Task<UpdateOutcome> UpdateChecker::checkNow()
{
    m_window.showChecking();
    m_interactive = true;
    if (m_looking) {
        auto running = qCoro(this, &UpdateChecker::finished);
        const UpdateOutcome outcome = co_await running;
        co_return outcome;
    }
    auto task = look();
    const UpdateOutcome outcome = co_await task;
    co_return outcome;
}

QCoro::Task<std::optional<UpdateOutcome>> UpdateChecker::checkAtLaunch()
{
    // m_looking is tested first because claim() records the time at once; a skipped look must not
    // use up the day.
    if (m_looking || !m_daily.claim()) {
        co_return std::nullopt;
    }
    auto task = look();
    const UpdateOutcome outcome = co_await task;
    co_return outcome;
}
