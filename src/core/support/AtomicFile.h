#pragma once

#include <QByteArray>
#include <QString>

namespace AtomicFile {

// Replaces the whole file with bytes through a temporary file and a rename, so that a
// reader (or a crash half-way) sees either the old content or the new, never a mix.
[[nodiscard]] bool write(const QString& path, const QByteArray& bytes);

} // namespace AtomicFile
