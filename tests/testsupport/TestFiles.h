#pragma once

#include <QByteArray>
#include <QString>

namespace TestFiles {

// The project's source folder, as handed to every test by ctest.
[[nodiscard]] QString sourceDir();

[[nodiscard]] QByteArray readAll(const QString& path);
void writeAll(const QString& path, const QByteArray& bytes);

} // namespace TestFiles
