/*
 * Turns samples into punctuated text with a PocketSphinx recogniser that the caller passes in or
 * that is loaded for one call. Loading looks up the language's model first, and what goes wrong
 * there becomes a Failure a screen can show. Transcribing cuts the samples into pieces, sets the
 * word list once, then recognises and punctuates piece by piece, so one bad piece costs only its
 * own text.
 */
#include "speech/SystemSpeech.h"

#include "audio/SpeechChunks.h"
#include "keys/Language.h"
#include "speech/PocketSphinxRecogniser.h"
#include "support/Log.h"

#include <exception>
#include <optional>
#include <utility>

namespace SystemSpeech {

namespace {

PocketSphinxRecogniser::Files modelFor(const QString& language)
{
    const std::optional<PocketSphinxRecogniser::Files> files
        = PocketSphinxRecogniser::find(localeFor(language));
    // find() returns an unreadable model only when no readable one exists, so a missing model and
    // a permission problem get different messages.
    if (!files)
        throw Failure::noOnDeviceModel(language);
    if (!files->isReadable())
        throw Failure::notAllowed();
    return *files;
}

} // namespace

Failure::Failure(Kind kind, QString code, QString description)
    : SpeechError(std::move(description))
    , m_kind(kind)
    , m_code(std::move(code))
{
}

Failure Failure::noOnDeviceModel(const QString& code)
{
    return {Kind::NoOnDeviceModel, code,
        QStringLiteral("this computer has no on-device %1 speech model (install a PocketSphinx "
                       "model for it in %2, then try again)")
            .arg(Language::named(code), PocketSphinxRecogniser::modelRoots().constLast())};
}

Failure Failure::notAllowed()
{
    return {Kind::NotAllowed, QString(),
        QStringLiteral("Speech Recognition is off for Quillvoice (the PocketSphinx model files "
                       "cannot be read: check their permissions)")};
}

QString localeFor(const QString& language)
{
    return language == QLatin1String("en") ? QStringLiteral("en-us") : language;
}

std::unique_ptr<PocketSphinxRecogniser> recogniserFor(const QString& language)
{
    // Outside the try: a Failure is also a SpeechError, so inside it notAllowed would be caught
    // below and turned into noOnDeviceModel.
    const PocketSphinxRecogniser::Files files = modelFor(language);
    try {
        return std::make_unique<PocketSphinxRecogniser>(files);
    } catch (const SpeechError& error) {
        // Installed but unusable (damaged, or for another PocketSphinx version): to the
        // user that is no model at all, and the remedy is the same.
        Log::info(QStringLiteral("on-device model for %1: %2").arg(language, error.description()));
        throw Failure::noOnDeviceModel(language);
    }
}

std::unique_ptr<PocketSphinxRecogniser> prepare()
{
    return recogniserFor(QStringLiteral("en"));
}

QString punctuate(const QString& words)
{
    // " hello there " becomes "Hello there.", while text already ending in a full stop, question
    // mark or exclamation mark gets no second one.
    QString text = words.trimmed();
    if (text.isEmpty())
        return text;
    text[0] = text[0].toUpper();
    if (!text.endsWith(u'.') && !text.endsWith(u'?') && !text.endsWith(u'!'))
        text += u'.';
    return text;
}

QString joinPieces(std::size_t count, const std::function<QString(std::size_t)>& recognise)
{
    QStringList texts;
    std::exception_ptr firstError;
    bool anySucceeded = false;
    for (std::size_t piece = 0; piece < count; ++piece) {
        try {
            const QString text = recognise(piece);
            // Set before the text is looked at, so a silent piece counts as success: with one
            // empty piece and two that throw, the result is empty text and no error.
            anySucceeded = true;
            if (!text.isEmpty())
                texts << text;
        } catch (...) {
            if (!firstError)
                firstError = std::current_exception();
        }
    }
    if (!anySucceeded && firstError)
        std::rethrow_exception(firstError);
    return texts.join(u' ');
}

QString transcribePiece(std::span<const float> samples, PocketSphinxRecogniser& recogniser)
{
    if (samples.empty())
        return {};
    return punctuate(recogniser.recognise(samples));
}

QString transcribe(std::span<const float> samples, PocketSphinxRecogniser& recogniser,
    const QStringList& vocabulary)
{
    const std::vector<SpeechChunks::SampleRange> pieces
        = SpeechChunks::ranges(samples, 16000, maxPieceSeconds, minPieceSeconds);
    if (pieces.empty())
        return {};
    // Once, before the first piece; even an empty list is passed on, because it replaces the words
    // of an earlier call on the same recogniser.
    recogniser.useWords(vocabulary);
    return joinPieces(pieces.size(), [&](std::size_t i) {
        return transcribePiece(samples.subspan(pieces[i].start, pieces[i].size()), recogniser);
    });
}

QString transcribe(std::span<const float> samples, const QString& language, const QStringList& vocabulary)
{
    const std::unique_ptr<PocketSphinxRecogniser> recogniser = recogniserFor(language);
    return transcribe(samples, *recogniser, vocabulary);
}

} // namespace SystemSpeech
