#pragma once

#include "speech/SpeechError.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <memory>
#include <span>

class PocketSphinxRecogniser;

// The recogniser of this computer, PocketSphinx, used strictly on device: every spoken
// language but English while whisper.cpp is the engine, and everything when the Whisper
// model cannot be had. Keeps no state: the transcriber keeps the loaded recognisers
// (OnDeviceRecognisers).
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

// A loaded recogniser for a language: Failure (notAllowed) when its model files cannot
// be read, Failure (noOnDeviceModel) when none is installed or PocketSphinx refuses to
// load it.
[[nodiscard]] std::unique_ptr<PocketSphinxRecogniser> recogniserFor(const QString& language);

// The English recogniser, loaded: what the transcriber needs before it calls itself
// ready. Throws Failure.
[[nodiscard]] std::unique_ptr<PocketSphinxRecogniser> prepare();

// Text of 16 kHz mono samples, cut at pauses into pieces of 6 to 20 s and recognised one
// after another with the recogniser; empty for no samples or no speech. Word-list
// entries the dictionary knows come out spelled as written. Throws the first piece's
// error when every piece failed.
[[nodiscard]] QString transcribe(std::span<const float> samples, PocketSphinxRecogniser& recogniser,
    const QStringList& vocabulary);

// The same with a recogniser loaded for this one call. Throws Failure when the language
// has no usable model.
[[nodiscard]] QString transcribe(
    std::span<const float> samples, const QString& language, const QStringList& vocabulary);

// One piece: its words with a capital first letter and a full stop, or empty.
// The word list is already in the recogniser (PocketSphinxRecogniser::useWords).
[[nodiscard]] QString transcribePiece(std::span<const float> samples, PocketSphinxRecogniser& recogniser);

// Runs recognise on pieces 0..count-1 in order. A piece that throws does not stop the
// others; only when none succeeded is the first error thrown again. The non-empty texts
// are joined with single spaces.
[[nodiscard]] QString joinPieces(
    std::size_t count, const std::function<QString(std::size_t piece)>& recognise);

// PocketSphinx writes no punctuation: a capital first letter and a closing full stop.
[[nodiscard]] QString punctuate(const QString& words);

} // namespace SystemSpeech
