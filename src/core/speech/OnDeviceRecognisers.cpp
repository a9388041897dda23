/*
 * Keeps one loaded recogniser per locale behind two levels of locking. A short lock covers the
 * map, while each recogniser has its own lock, held for a whole recognition, so different locales
 * can work side by side.
 */
#include "speech/OnDeviceRecognisers.h"

#include "speech/PocketSphinxRecogniser.h"
#include "speech/SystemSpeech.h"

#include <utility>

struct OnDeviceRecognisers::Kept {
    std::mutex busy; // PocketSphinx decoders are not thread-safe
    std::unique_ptr<PocketSphinxRecogniser> recogniser;
};

OnDeviceRecognisers::OnDeviceRecognisers() = default;
OnDeviceRecognisers::~OnDeviceRecognisers() = default;

std::shared_ptr<OnDeviceRecognisers::Kept> OnDeviceRecognisers::kept(const QString& language)
{
    const QString locale = SystemSpeech::localeFor(language);
    {
        const std::lock_guard guard(m_lock);
        if (const auto found = m_byLocale.find(locale); found != m_byLocale.end())
            return found->second;
    }
    // Loaded without the lock, so that another language is not held up meanwhile.
    auto loaded = std::make_shared<Kept>();
    // If loading throws, nothing has been stored yet, so the next call for this language tries
    // again.
    loaded->recogniser = SystemSpeech::recogniserFor(language);
    const std::lock_guard guard(m_lock);
    // Another thread may have loaded the same model meanwhile: keep the first.
    return m_byLocale.emplace(locale, std::move(loaded)).first->second;
}

void OnDeviceRecognisers::prepare()
{
    (void)kept(QStringLiteral("en"));
}

// Never loads anything, and stays false while another thread is still loading the model.
bool OnDeviceRecognisers::has(const QString& language) const
{
    const std::lock_guard guard(m_lock);
    return m_byLocale.contains(SystemSpeech::localeFor(language));
}

QString OnDeviceRecognisers::transcribe(
    std::span<const float> samples, const QString& language, const QStringList& vocabulary)
{
    const std::shared_ptr<Kept> recogniser = kept(language);
    // The map's lock is already released here, so a long recognition does not block lookups.
    const std::lock_guard turn(recogniser->busy);
    return SystemSpeech::transcribe(samples, *recogniser->recogniser, vocabulary);
}
