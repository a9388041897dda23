#pragma once

#include "records/Stats.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QVariantList>

class AppState;
class HistoryFeed;

// Home's figures, written out for the screen: the greeting's call to action, the six
// tiles, the fourteen days of the chart with their axis, the applications dictated into
// and the footer. Starts from the empty figures, asks the history feed for a read when it
// is made and whenever the app's history version changes, and takes every read the feed
// finishes.
class HomeModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The application's AppState.
    Q_PROPERTY(QObject* appState READ appStateObject WRITE setAppState NOTIFY appStateChanged)
    Q_PROPERTY(QString callToAction READ callToAction NOTIFY appStateChanged)
    Q_PROPERTY(QString wordsToday READ wordsToday NOTIFY statsChanged)
    // Maps of "title", "value", "note" (empty for none), "symbol" and "accent" (0 to 5).
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY statsChanged)
    // Oldest first; maps of "words", "label" (the axis label, every second day, else
    // empty) and "caption" (the read-out while the bar is hovered).
    Q_PROPERTY(QVariantList days READ days NOTIFY statsChanged)
    // The values marked on the words axis, from 0 up; the last is the axis's top.
    Q_PROPERTY(QVariantList axisMarks READ axisMarks NOTIFY statsChanged)
    // Maps of "app" and "count" ("2 dictations"), most used first.
    Q_PROPERTY(QVariantList topApps READ topApps NOTIFY statsChanged)
    Q_PROPERTY(QString footer READ footer NOTIFY statsChanged)
    // How many reads the figures have taken; 0 while they are the empty ones.
    Q_PROPERTY(int loads READ loads NOTIFY statsChanged)
    // Whether the figures come from a read that began after the last reason to read.
    Q_PROPERTY(bool current READ current NOTIFY statsChanged)

public:
    explicit HomeModel(QObject* parent = nullptr);
    // Reads from `feed` instead of the process's shared one.
    explicit HomeModel(HistoryFeed& feed, QObject* parent = nullptr);

    [[nodiscard]] QObject* appStateObject() const;
    void setAppState(QObject* state);

    [[nodiscard]] QString callToAction() const;
    [[nodiscard]] QString wordsToday() const;
    [[nodiscard]] QVariantList tiles() const;
    [[nodiscard]] QVariantList days() const;
    [[nodiscard]] QVariantList axisMarks() const;
    [[nodiscard]] QVariantList topApps() const;
    [[nodiscard]] QString footer() const;
    [[nodiscard]] int loads() const { return m_loads; }
    [[nodiscard]] bool current() const;
    [[nodiscard]] const Stats& stats() const { return m_stats; }

    // Round marks from 0 to at least `highest`: four or five steps of 1, 2 or 5 times a
    // power of ten.
    [[nodiscard]] static QList<qint64> marksFor(qint64 highest);

Q_SIGNALS:
    void appStateChanged();
    void statsChanged();

private:
    void take();
    void request();

    QPointer<AppState> m_state;
    QPointer<HistoryFeed> m_feed;
    Stats m_stats;
    int m_loads = 0;
    quint64 m_wanted = 0;
};
