#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace TestFiles {

// The project's source folder, as handed to every test by ctest.
[[nodiscard]] QString sourceDir();

[[nodiscard]] QByteArray readAll(const QString& path);
void writeAll(const QString& path, const QByteArray& bytes);

// The lines of the app's log so far (none when there is no log yet).
[[nodiscard]] QStringList logLines();

} // namespace TestFiles
