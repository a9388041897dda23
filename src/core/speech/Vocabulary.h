#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The user's word list: names and terms to spell exactly as written, one per line in
// "vocabulary.txt" in the support folder. Read afresh on every use; never fails.
namespace Vocabulary {

// Written when the file is first made or reset: comments only, so no entries.
inline constexpr QStringView seed
    = u"# Names and terms Quillvoice should always spell exactly like this, one per line.\n"
      u"# Lines starting with # are ignored. Example:\n"
      u"# Quillvoice";

[[nodiscard]] QString url();

// The entries in file order, trimmed of spaces and tabs, without blank lines and
// comments. Creates the file with the seed when there is none; an unreadable file
// counts as the seed.
[[nodiscard]] QStringList load();

// Puts the seed back as the whole file.
void reset();

// The entries of the file's bytes, as load() reads them: bytes that are not UTF-8 count
// as the seed.
[[nodiscard]] QStringList parse(const QByteArray& bytes);

// The entries of a text, as load() reads them: lines end at any line break (LF, VT,
// FF, CR, CR LF, NEL, LS, PS).
[[nodiscard]] QStringList entries(const QString& text);

} // namespace Vocabulary
