#pragma once

#include "records/HistoryEntry.h"
#include "state/AppState.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <vector>

class HistoryFeed;

// The History screen's rows: the history newest first, narrowed by the search, with what
// each row shows worked out here so the view only binds. Rows are read on demand, so a
// history of thousands of dictations costs the view only the rows it draws.
//
// Reads through the main window's shared history feed, off the main thread, whenever the
// AppState's history counter moves. Main thread only.
class HistoryModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    // The application's AppState; anything else is ignored.
    Q_PROPERTY(QObject* appState READ appStateObject WRITE setAppState NOTIFY appStateChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    // Rows shown, after the search.
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // Whether the history holds nothing at all (not merely nothing that matches).
    Q_PROPERTY(bool empty READ empty NOTIFY entriesChanged)
    // Whether the read asked for has finished: the empty state waits for it.
    Q_PROPERTY(bool loaded READ loaded NOTIFY entriesChanged)
    // The id of the dictation being retried; empty when none is.
    Q_PROPERTY(QString retryingId READ retryingId NOTIFY retryingIdChanged)
    // The id of the dictation copied last; empty before the first copy.
    Q_PROPERTY(QString copiedId READ copiedId NOTIFY copiedIdChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        DateTextRole,
        AppRole,
        ErrorRole,
        TextRole,
        RawRole,
        WordsRole,
        ShowsRawRole,
        CanRetryRole,
        ExpandedRole,
        RawOpenRole,
    };
    Q_ENUM(Role)

    explicit HistoryModel(QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] QObject* appStateObject() const;
    void setAppState(QObject* state);
    [[nodiscard]] QString query() const { return m_query; }
    void setQuery(const QString& query);
    [[nodiscard]] int count() const { return int(m_shown.size()); }
    [[nodiscard]] bool empty() const { return m_entries.isEmpty(); }
    [[nodiscard]] bool loaded() const { return m_loaded; }
    [[nodiscard]] QString retryingId() const { return m_retryingId; }
    [[nodiscard]] QString copiedId() const { return m_copiedId; }

    // Replaces the history shown, oldest first as the file holds it, as a finished read.
    void setEntries(QList<HistoryEntry> entries);
    // The entry shown in that row; a default entry for a row that is not there.
    [[nodiscard]] HistoryEntry entryAt(int row) const;

    // The dictation's date as the rows show it, e.g. "Mar 4, 9:15 AM" where the locale
    // uses AM and PM.
    [[nodiscard]] static QString dateText(const QDateTime& date, const QLocale& locale);
    // Whether the entry is shown for the search: its text, or else what was heard,
    // holds the query in any case. An empty query shows everything.
    [[nodiscard]] static bool matches(const HistoryEntry& entry, const QString& query);

    Q_INVOKABLE void reload();
    Q_INVOKABLE void copy(int row);
    Q_INVOKABLE void retry(int row);
    Q_INVOKABLE void toggleExpanded(int row);
    // Opens or folds the words heard before cleanup.
    Q_INVOKABLE void toggleRaw(int row);

Q_SIGNALS:
    void appStateChanged();
    void queryChanged();
    void countChanged();
    void entriesChanged();
    void retryingIdChanged();
    void copiedIdChanged();

private:
    void showEntries(QList<HistoryEntry> entries);
    void toggle(QSet<QString>& ids, int row, int role);
    void feedLoaded();
    void refilter();
    void setRetryingId(const QString& id);
    QCoro::Task<> runRetry(HistoryEntry entry);

    HistoryFeed& m_feed;
    // The feed's read count at which the read asked for last has finished.
    quint64 m_awaited = 0;
    QPointer<AppState> m_appState;
    QMetaObject::Connection m_versionWatch;
    QList<HistoryEntry> m_entries;
    // Indexes into m_entries of the rows shown, newest first.
    std::vector<qsizetype> m_shown;
    // Their ids, to tell a reload that changed rows from one that changed what they hold.
    QStringList m_shownIds;
    QString m_query;
    QString m_retryingId;
    QString m_copiedId;
    // Kept here rather than in the rows, which the list recycles while scrolling.
    QSet<QString> m_expanded;
    QSet<QString> m_rawOpen;
    bool m_loaded = false;
};
