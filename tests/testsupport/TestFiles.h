#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace TestFiles {

// The project's source folder, as handed to every test by ctest.
[[nodiscard]] QString sourceDir();

[[nodiscard]] QByteArray readAll(const QString& path);
void writeAll(const QString& path, const QByteArray& bytes);

// The lines of the app's log so far (none when there is no log yet), each with its
// time stamp.
[[nodiscard]] QStringList logLines();

// The same lines without their time stamps: the messages as logged.
[[nodiscard]] QStringList logMessages();

// Whether some logged message contains `text`.
[[nodiscard]] bool logContains(const QString& text);

// Starts the log afresh.
void clearLog();

} // namespace TestFiles
