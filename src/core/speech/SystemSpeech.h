#pragma once

#include "speech/SpeechError.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <span>

class PocketSphinxRecogniser;

// The recogniser of this computer, PocketSphinx, used strictly on device: every spoken
// language but English while whisper.cpp is the engine, and everything when the Whisper
// model cannot be had. Keeps no state; each call loads what it needs.
namespace SystemSpeech {

class Failure : public SpeechError {
public:
    enum class Kind { NoOnDeviceModel, NotAllowed };

    // No PocketSphinx model is installed for the language with this code.
    [[nodiscard]] static Failure noOnDeviceModel(const QString& code);
    // A model is installed but its files cannot be read by this user.
    [[nodiscard]] static Failure notAllowed();

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] const QString& code() const { return m_code; }

private:
    Failure(Kind kind, QString code, QString description);

    Kind m_kind;
    QString m_code;
};

inline constexpr double maxPieceSeconds = 20;
inline constexpr double minPieceSeconds = 6;

// The PocketSphinx locale for a language code: "en" is "en-us", others are themselves.
[[nodiscard]] QString localeFor(const QString& language);

// Makes sure the English model is installed and readable. Throws Failure.
void prepare();

// Text of 16 kHz mono samples in a language, cut at pauses into pieces of 6 to 20 s and
// recognised one after another; empty for no samples or no speech. Word-list entries
// the dictionary knows come out spelled as written. Throws Failure when the language
// has no model, and the first piece's error when every piece failed.
[[nodiscard]] QString transcribe(
    std::span<const float> samples, const QString& language, const QStringList& vocabulary);

// One piece: its words with a capital first letter and a full stop, or empty.
// The word list is already in the recogniser (PocketSphinxRecogniser::addWords).
[[nodiscard]] QString transcribePiece(std::span<const float> samples, PocketSphinxRecogniser& recogniser);

// Runs recognise on pieces 0..count-1 in order. A piece that throws does not stop the
// others; only when none succeeded is the first error thrown again. The non-empty texts
// are joined with single spaces.
[[nodiscard]] QString joinPieces(
    std::size_t count, const std::function<QString(std::size_t piece)>& recognise);

// PocketSphinx writes no punctuation: a capital first letter and a closing full stop.
[[nodiscard]] QString punctuate(const QString& words);

} // namespace SystemSpeech
