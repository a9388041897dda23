#include "HistoryModel.h"

#include "HistoryFeed.h"
#include "session/Clipboard.h"
#include "session/DictationSession.h"

#include <QFileInfo>
#include <QLocale>

#include <algorithm>

HistoryModel::HistoryModel(QObject* parent)
    : QAbstractListModel(parent)
    , m_feed(HistoryFeed::shared())
{
    connect(&m_feed, &HistoryFeed::loaded, this, &HistoryModel::feedLoaded);
    // What the feed read for an earlier screen shows at once; reload() brings it up to date.
    if (m_feed.hasLoaded())
        showEntries(m_feed.entries());
}

int HistoryModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QHash<int, QByteArray> HistoryModel::roleNames() const
{
    return {
        {IdRole, "entryId"},
        {DateTextRole, "dateText"},
        {AppRole, "app"},
        {ErrorRole, "error"},
        {TextRole, "text"},
        {RawRole, "raw"},
        {WordsRole, "words"},
        {ShowsRawRole, "showsRaw"},
        {CanRetryRole, "canRetry"},
        {ExpandedRole, "expanded"},
        {RawOpenRole, "rawOpen"},
    };
}

QVariant HistoryModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const HistoryEntry& entry = m_entries.at(m_shown.at(size_t(index.row())));
    switch (role) {
    case IdRole:
        return entry.id;
    case DateTextRole:
        return dateText(entry.date, QLocale());
    case AppRole:
        return entry.pastedInto.value_or(QString());
    case ErrorRole:
        return entry.error.value_or(QString());
    case Qt::DisplayRole:
    case TextRole:
        return entry.text;
    case RawRole:
        return entry.raw;
    case WordsRole:
        return int(entry.words());
    case ShowsRawRole:
        return entry.cleaned && !entry.raw.isEmpty() && entry.raw != entry.text;
    case CanRetryRole:
        // Looked at when the row is drawn: recordings are pruned behind the history's back.
        return DictationSession::current() != nullptr && entry.audioFile
            && QFileInfo(*entry.audioFile).isFile();
    case ExpandedRole:
        return m_expanded.contains(entry.id);
    case RawOpenRole:
        return m_rawOpen.contains(entry.id);
    default:
        return {};
    }
}

QObject* HistoryModel::appStateObject() const
{
    return m_appState.data();
}

void HistoryModel::setAppState(QObject* state)
{
    AppState* appState = qobject_cast<AppState*>(state);
    if (appState == m_appState)
        return;
    disconnect(m_versionWatch);
    m_appState = appState;
    if (m_appState)
        m_versionWatch
            = connect(m_appState, &AppState::historyVersionChanged, this, &HistoryModel::reload);
    Q_EMIT appStateChanged();
}

void HistoryModel::setQuery(const QString& query)
{
    if (query == m_query)
        return;
    m_query = query;
    Q_EMIT queryChanged();
    refilter();
}

void HistoryModel::setEntries(QList<HistoryEntry> entries)
{
    m_loaded = true;
    showEntries(std::move(entries));
}

void HistoryModel::showEntries(QList<HistoryEntry> entries)
{
    m_entries = std::move(entries);
    Q_EMIT entriesChanged();
    refilter();
}

void HistoryModel::feedLoaded()
{
    // Any newer read is worth showing; only the one asked for ends the wait.
    if (m_feed.loads() >= m_awaited)
        m_loaded = true;
    showEntries(m_feed.entries());
}

HistoryEntry HistoryModel::entryAt(int row) const
{
    if (row < 0 || row >= count())
        return {};
    return m_entries.at(m_shown.at(size_t(row)));
}

QString HistoryModel::dateText(const QDateTime& date, const QLocale& locale)
{
    const QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    const bool twelveHours = timeFormat.contains(u'a', Qt::CaseInsensitive);
    return locale.toString(date.toLocalTime(),
        twelveHours ? QStringLiteral("MMM d, h:mm AP") : QStringLiteral("MMM d, HH:mm"));
}

bool HistoryModel::matches(const HistoryEntry& entry, const QString& query)
{
    return query.isEmpty() || entry.text.contains(query, Qt::CaseInsensitive)
        || entry.raw.contains(query, Qt::CaseInsensitive);
}

void HistoryModel::reload()
{
    m_awaited = m_feed.reload();
}

void HistoryModel::refilter()
{
    std::vector<qsizetype> shown;
    QStringList shownIds;
    shown.reserve(size_t(m_entries.size()));
    for (qsizetype i = m_entries.size() - 1; i >= 0; --i) {
        if (matches(m_entries.at(i), m_query)) {
            shown.push_back(i);
            shownIds << m_entries.at(i).id;
        }
    }
    // The same dictations in the same places, as after a retry: the rows are redrawn where
    // they are instead of the list starting again at the top.
    if (shownIds == m_shownIds) {
        m_shown = std::move(shown);
        if (!m_shown.empty())
            Q_EMIT dataChanged(index(0), index(count() - 1));
        return;
    }
    const int before = count();
    beginResetModel();
    m_shown = std::move(shown);
    m_shownIds = std::move(shownIds);
    endResetModel();
    if (count() != before)
        Q_EMIT countChanged();
}

void HistoryModel::copy(int row)
{
    const HistoryEntry entry = entryAt(row);
    if (entry.id.isEmpty() || entry.text.isEmpty())
        return;
    Clipboard::putText(entry.text);
    if (m_copiedId != entry.id) {
        m_copiedId = entry.id;
        Q_EMIT copiedIdChanged();
    }
}

void HistoryModel::retry(int row)
{
    const HistoryEntry entry = entryAt(row);
    if (entry.id.isEmpty() || !m_retryingId.isEmpty())
        return;
    runRetry(entry);
}

QCoro::Task<> HistoryModel::runRetry(HistoryEntry entry)
{
    const QPointer<HistoryModel> self(this);
    setRetryingId(entry.id);
    if (DictationSession* session = DictationSession::current()) {
        QCoro::Task<> retrying = session->retry(entry);
        co_await retrying;
    }
    if (self)
        setRetryingId({});
}

void HistoryModel::setRetryingId(const QString& id)
{
    if (id == m_retryingId)
        return;
    m_retryingId = id;
    Q_EMIT retryingIdChanged();
}

void HistoryModel::toggleExpanded(int row)
{
    toggle(m_expanded, row, ExpandedRole);
}

void HistoryModel::toggleRaw(int row)
{
    toggle(m_rawOpen, row, RawOpenRole);
}

void HistoryModel::toggle(QSet<QString>& ids, int row, int role)
{
    const HistoryEntry entry = entryAt(row);
    if (entry.id.isEmpty())
        return;
    if (!ids.remove(entry.id))
        ids.insert(entry.id);
    // Every row of that dictation: a history can hold one id twice.
    for (int shown = 0; shown < count(); ++shown) {
        if (m_entries.at(m_shown.at(size_t(shown))).id == entry.id)
            Q_EMIT dataChanged(index(shown), index(shown), {role});
    }
}
