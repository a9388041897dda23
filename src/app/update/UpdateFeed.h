#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>

// What one look at the version feed found.
struct UpdateOutcome {
    enum class Kind { upToDate, newer, failed };

    Kind kind = Kind::failed;
    // The feed's version, as it wrote it (up to date or newer).
    QString latest;
    // Where the newer version can be had: always http or https.
    QUrl page;
    // Why there is no answer, as a sentence for the user (failed only).
    QString error;
    // The same outcome as a line for the log.
    QString logLine;
};

// The version feed: a small JSON object such as
//   {"version": "0.2.0", "url": "https://quillvoice.app/download"}
// at an https address kept in the settings.
namespace UpdateFeed {

inline constexpr auto feedKey = "update.feed";
inline constexpr auto defaultFeed = "https://quillvoice.app/update/linux.json";
inline constexpr std::chrono::milliseconds defaultTimeout {15'000};
// Far above any real feed; a server that sends more is not speaking this format.
inline constexpr qint64 maxFeedBytes = 64 * 1024;

// The feed address from the settings (or the default). Empty when the setting is not a
// usable address: https only, plain http only to this computer.
[[nodiscard]] QUrl configured();

// Reads a feed body against the running version.
[[nodiscard]] UpdateOutcome read(const QByteArray& body, const QString& current);

// Fetches `feed` and reads it. Never throws: every failure is an outcome.
[[nodiscard]] QCoro::Task<UpdateOutcome> check(
    QUrl feed, QString current, std::chrono::milliseconds timeout = defaultTimeout);

} // namespace UpdateFeed
