#include "HomeModel.h"

#include "HistoryFeed.h"
#include "HomeFormat.h"
#include "state/AppState.h"

#include <QLocale>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

HomeModel::HomeModel(QObject* parent)
    : HomeModel(HistoryFeed::shared(), parent)
{
}

HomeModel::HomeModel(HistoryFeed& feed, QObject* parent)
    : QObject(parent)
    , m_feed(&feed)
{
    connect(&feed, &HistoryFeed::loaded, this, &HomeModel::take);
    request();
}

void HomeModel::request()
{
    if (m_feed)
        m_wanted = m_feed->reload();
}

bool HomeModel::current() const
{
    return m_loads > 0 && m_feed && m_feed->loads() >= m_wanted;
}

QObject* HomeModel::appStateObject() const
{
    return m_state.data();
}

void HomeModel::setAppState(QObject* state)
{
    auto* appState = qobject_cast<AppState*>(state);
    if (appState == m_state)
        return;
    if (m_state)
        disconnect(m_state, nullptr, this, nullptr);
    m_state = appState;
    if (m_state) {
        connect(m_state, &AppState::modeKeysChanged, this, &HomeModel::appStateChanged);
        connect(m_state, &AppState::historyVersionChanged, this, &HomeModel::request);
    }
    Q_EMIT appStateChanged();
}

void HomeModel::take()
{
    m_stats = m_feed->stats();
    ++m_loads;
    Q_EMIT statsChanged();
}

QString HomeModel::callToAction() const
{
    const auto entries
        = m_state ? m_state->modeKeys().entries() : decltype(ModeKeys().entries()) {};
    if (entries.isEmpty())
        return tr("Pick a talk key in Settings");
    return tr("Press %1 and talk").arg(TalkKeys::displayName(entries.first().first));
}

QString HomeModel::wordsToday() const
{
    return HomeFormat::grouped(m_stats.wordsToday);
}

QVariantList HomeModel::tiles() const
{
    const auto tile = [](const QString& title, const QString& value, const QString& note,
                          const QString& symbol, int accent) {
        return QVariantMap {{QStringLiteral("title"), title}, {QStringLiteral("value"), value},
            {QStringLiteral("note"), note}, {QStringLiteral("symbol"), symbol},
            {QStringLiteral("accent"), accent}};
    };
    return {
        tile(tr("Words today"), HomeFormat::grouped(m_stats.wordsToday), {},
            QStringLiteral("text.bubble"), 0),
        tile(tr("Words this week"), HomeFormat::grouped(m_stats.wordsWeek), {},
            QStringLiteral("calendar"), 1),
        tile(tr("Words all time"), HomeFormat::grouped(m_stats.wordsAll), {},
            QStringLiteral("infinity"), 2),
        tile(tr("Speaking speed"), HomeFormat::speed(m_stats.speakingWPM), {},
            QStringLiteral("speedometer"), 3),
        tile(tr("Time saved"), HomeFormat::duration(m_stats.minutesSaved),
            tr("vs typing at %1 wpm").arg(std::llround(Stats::typingWPM)), QStringLiteral("clock"),
            4),
        tile(tr("Day streak"), QString::number(m_stats.streakDays), {}, QStringLiteral("flame"), 5),
    };
}

QVariantList HomeModel::days() const
{
    // Before the first read there are no days yet; the chart still shows its fourteen
    // places, empty, the last one today.
    QList<Stats::Day> daily = m_stats.daily;
    if (daily.isEmpty()) {
        const QDate today = QDate::currentDate();
        for (int offset = -(Stats::dailyDays - 1); offset <= 0; ++offset)
            daily.push_back({today.addDays(offset).startOfDay(), 0});
    }
    const QLocale locale;
    QVariantList days;
    for (qsizetype i = 0; i < daily.size(); ++i) {
        const Stats::Day& day = daily.at(i);
        const QDate date = day.date.date();
        days << QVariantMap {
            {QStringLiteral("words"), day.words},
            {QStringLiteral("label"),
                i % 2 == 0 ? locale.toString(date, QStringLiteral("MMM d")) : QString()},
            {QStringLiteral("caption"),
                tr("%1: %2 words")
                    .arg(locale.toString(date, QStringLiteral("dddd, MMM d")),
                        HomeFormat::grouped(day.words))},
        };
    }
    return days;
}

QList<qint64> HomeModel::marksFor(qint64 highest)
{
    if (highest <= 0)
        return {0, 5, 10};
    // The smallest round step that reaches the highest value in at most four steps.
    qint64 step = 1;
    for (qint64 power = 1; step * 4 < highest; power *= 10) {
        for (const qint64 factor : {1, 2, 5}) {
            step = factor * power;
            if (step * 4 >= highest)
                break;
        }
    }
    QList<qint64> marks {0};
    while (marks.last() < highest)
        marks << marks.last() + step;
    return marks;
}

QVariantList HomeModel::axisMarks() const
{
    qint64 highest = 0;
    for (const Stats::Day& day : m_stats.daily)
        highest = std::max(highest, day.words);
    QVariantList marks;
    for (const qint64 mark : marksFor(highest))
        marks << mark;
    return marks;
}

QVariantList HomeModel::topApps() const
{
    QVariantList apps;
    for (const Stats::AppCount& app : m_stats.topApps) {
        apps << QVariantMap {{QStringLiteral("app"), app.app},
            {QStringLiteral("count"), HomeFormat::dictations(app.count)}};
    }
    return apps;
}

QString HomeModel::footer() const
{
    return tr("%1 dictations saved on this computer. Nothing here is uploaded.")
        .arg(m_stats.dictations);
}
