#pragma once

#include <QList>
#include <QString>

// Real recorded English for recognition tests: the LibriVox clips of Debian's
// pocketsphinx-testdata package with their reference transcripts, and a word error
// rate to compare a recogniser's text with them.
namespace LibriVoxClips {

struct Clip {
    QString id;
    QString path;      // 16 kHz mono 16-bit WAV
    QString reference; // lower-case words
};

[[nodiscard]] QString folder();

// Every clip with its transcript; fails the process when the package is missing.
[[nodiscard]] QList<Clip> all();

// Word-level edit distance over the reference length, after lower-casing and dropping
// punctuation from both.
[[nodiscard]] double wordErrorRate(const QString& reference, const QString& hypothesis);

} // namespace LibriVoxClips
