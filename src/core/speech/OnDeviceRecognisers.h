#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <mutex>
#include <span>

class PocketSphinxRecogniser;

// The on-device recognisers loaded so far, one per locale, kept for the rest of the run:
// loading a model takes far longer than recognising a short piece, and fallback mode
// recognises every live piece. A language whose model is missing or will not load is
// tried again on its next call, so a model installed meanwhile is found. Safe to use from
// several threads; recognitions in one language take turns on its recogniser.
class OnDeviceRecognisers {
public:
    OnDeviceRecognisers();
    ~OnDeviceRecognisers();
    OnDeviceRecognisers(const OnDeviceRecognisers&) = delete;
    OnDeviceRecognisers& operator=(const OnDeviceRecognisers&) = delete;

    // Loads the English recogniser unless it is loaded. Throws SystemSpeech::Failure.
    void prepare();

    // Whether the recogniser for a language code is loaded.
    [[nodiscard]] bool has(const QString& language) const;

    // SystemSpeech::transcribe with the language's kept recogniser, loaded first when
    // needed. Throws SystemSpeech::Failure or the recogniser's SpeechError.
    [[nodiscard]] QString transcribe(
        std::span<const float> samples, const QString& language, const QStringList& vocabulary);

private:
    struct Kept;
    std::shared_ptr<Kept> kept(const QString& language);

    mutable std::mutex m_lock; // guards m_byLocale, not the recognisers
    std::map<QString, std::shared_ptr<Kept>> m_byLocale;
};
