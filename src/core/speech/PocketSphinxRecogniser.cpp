#include "speech/PocketSphinxRecogniser.h"

#include "speech/SpeechError.h"
#include "support/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <pocketsphinx.h>
#include <sphinxbase/ckd_alloc.h>
#include <sphinxbase/err.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <mutex>
#include <utility>
#include <vector>

namespace {

void toLog(void* /*userData*/, err_lvl_t level, const char* format, ...)
{
    // PocketSphinx narrates every configuration value and search pass; only trouble is
    // worth a line in our log, and nothing goes to the terminal.
    if (level < ERR_WARN)
        return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    const QString line = QString::fromUtf8(text).trimmed();
    if (!line.isEmpty())
        Log::info(QStringLiteral("pocketsphinx: ") + line);
}

void routeLibraryLogging()
{
    static std::once_flag once;
    std::call_once(once, [] {
        err_set_callback(toLog, nullptr);
        // The configuration dump at start-up bypasses the callback and goes to this stream.
        err_set_logfp(nullptr);
    });
}

// A readable file when there is one; otherwise an unreadable one all the same, so that a
// model whose files this user may not read is told apart from a model that is missing.
QString firstFile(const QDir& dir, const QStringList& patterns)
{
    QString unreadable;
    for (const QString& pattern : patterns) {
        const QStringList found = dir.entryList({pattern}, QDir::Files, QDir::Name);
        for (const QString& name : found) {
            // The phonetic language model sits next to the word model; it yields phones.
            if (name.contains(QLatin1String("phone")))
                continue;
            const QString path = dir.filePath(name);
            if (QFileInfo(path).isReadable())
                return path;
            if (unreadable.isEmpty())
                unreadable = path;
        }
    }
    return unreadable;
}

std::optional<PocketSphinxRecogniser::Files> filesIn(const QDir& folder)
{
    PocketSphinxRecogniser::Files files;
    if (folder.exists(QStringLiteral("mdef"))) {
        files.acoustic = folder.path();
    } else {
        for (const QString& sub : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            if (QDir(folder.filePath(sub)).exists(QStringLiteral("mdef"))) {
                files.acoustic = folder.filePath(sub);
                break;
            }
        }
    }
    files.languageModel = firstFile(folder,
        {QStringLiteral("*.lm.bin"), QStringLiteral("*.lm"), QStringLiteral("*.dmp"),
            QStringLiteral("*.DMP")});
    files.dictionary = firstFile(folder, {QStringLiteral("*.dict"), QStringLiteral("*.dic")});
    if (files.acoustic.isEmpty() || files.languageModel.isEmpty() || files.dictionary.isEmpty())
        return std::nullopt;
    return files;
}

} // namespace

QStringList PocketSphinxRecogniser::modelRoots()
{
    QStringList roots;
    const QString own = qEnvironmentVariable("QUILLVOICE_POCKETSPHINX_MODELS");
    if (!own.isEmpty())
        roots << own;
    roots << QStringLiteral(QUILLVOICE_POCKETSPHINX_MODELDIR);
    return roots;
}

std::optional<PocketSphinxRecogniser::Files> PocketSphinxRecogniser::find(const QString& locale)
{
    const QString wanted = locale.toLower();
    // A language code or locale is a name, never a path.
    if (wanted.isEmpty() || wanted.contains(u'/') || wanted.startsWith(u'.'))
        return std::nullopt;
    std::optional<Files> unreadable;
    for (const QString& root : modelRoots()) {
        const QDir dir(root);
        QStringList candidates{wanted};
        if (!wanted.contains(u'-')) {
            for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
                if (name.toLower().startsWith(wanted + u'-'))
                    candidates << name;
            }
        }
        for (const QString& name : candidates) {
            if (!dir.exists(name))
                continue;
            if (auto files = filesIn(QDir(dir.filePath(name)))) {
                if (files->isReadable())
                    return files;
                if (!unreadable)
                    unreadable = files;
            }
        }
    }
    // Only when no model can be read is one that this user may not read worth naming.
    return unreadable;
}

bool PocketSphinxRecogniser::Files::isReadable() const
{
    return QFileInfo(acoustic + QStringLiteral("/mdef")).isReadable()
        && QFileInfo(languageModel).isReadable() && QFileInfo(dictionary).isReadable();
}

PocketSphinxRecogniser::PocketSphinxRecogniser(const Files& files)
    : m_config(nullptr, cmd_ln_free_r)
    , m_decoder(nullptr, ps_free)
{
    routeLibraryLogging();
    const QByteArray acoustic = QFile::encodeName(files.acoustic);
    const QByteArray lm = QFile::encodeName(files.languageModel);
    const QByteArray dict = QFile::encodeName(files.dictionary);
    m_config.reset(cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", acoustic.constData(), "-lm",
        lm.constData(), "-dict", dict.constData(), static_cast<const char*>(nullptr)));
    if (!m_config)
        throw SpeechError(QStringLiteral("PocketSphinx rejected its configuration"));
    m_decoder.reset(ps_init(m_config.get()));
    if (!m_decoder)
        throw SpeechError(QStringLiteral("PocketSphinx could not load the model in %1")
                              .arg(QFileInfo(files.acoustic).absolutePath()));
}

PocketSphinxRecogniser::~PocketSphinxRecogniser()
{
    // The decoder holds a reference to the configuration: free it first.
    m_decoder.reset();
}

QStringList PocketSphinxRecogniser::useWords(const QStringList& entries)
{
    m_spellings.clear();
    QStringList used;
    std::vector<std::pair<QByteArray, QByteArray>> pronunciations; // spelling, phones
    for (const QString& entry : entries) {
        if (entry.isEmpty() || entry.contains(u' ') || entry.contains(u'\t'))
            continue;
        const QByteArray lower = entry.toLower().toUtf8();
        char* phones = ps_lookup_word(m_decoder.get(), lower.constData());
        if (!phones)
            continue;
        const QByteArray spelled = entry.toUtf8();
        if (spelled != lower && !m_added.contains(spelled)
            && std::none_of(pronunciations.begin(), pronunciations.end(),
                [&](const auto& added) { return added.first == spelled; }))
            pronunciations.emplace_back(spelled, QByteArray(phones));
        ckd_free(phones);
        m_spellings.insert(entry.toLower(), entry);
        used << entry;
    }
    // The search is rebuilt once, with the last word.
    for (std::size_t i = 0; i < pronunciations.size(); ++i) {
        const bool last = i + 1 == pronunciations.size();
        if (ps_add_word(m_decoder.get(), pronunciations[i].first.constData(),
                pronunciations[i].second.constData(), last ? TRUE : FALSE)
            >= 0)
            m_added.insert(pronunciations[i].first);
    }
    return used;
}

QString PocketSphinxRecogniser::recognise(std::span<const float> samples)
{
    std::vector<int16> pcm(samples.size());
    std::transform(samples.begin(), samples.end(), pcm.begin(), [](float s) {
        return static_cast<int16>(std::lround(std::clamp(s, -1.0F, 1.0F) * 32767.0F));
    });
    if (ps_start_utt(m_decoder.get()) < 0)
        throw SpeechError(QStringLiteral("PocketSphinx could not start recognising"));
    if (ps_process_raw(m_decoder.get(), pcm.data(), pcm.size(), FALSE, TRUE) < 0) {
        ps_end_utt(m_decoder.get());
        throw SpeechError(QStringLiteral("PocketSphinx could not process the audio"));
    }
    if (ps_end_utt(m_decoder.get()) < 0)
        throw SpeechError(QStringLiteral("PocketSphinx could not finish recognising"));
    int32 score = 0;
    const char* hypothesis = ps_get_hyp(m_decoder.get(), &score);
    if (!hypothesis)
        return {};
    QStringList words;
    for (const QString& word : QString::fromUtf8(hypothesis).split(u' ', Qt::SkipEmptyParts)) {
        // Fillers such as <sil> or [NOISE] are not words.
        if (word.startsWith(u'<') || word.startsWith(u'['))
            continue;
        const QString lower = word.toLower();
        if (const auto spelling = m_spellings.constFind(lower); spelling != m_spellings.constEnd())
            words << *spelling;
        else if (m_added.contains(word.toUtf8()))
            words << lower; // an entry of an earlier list: the dictionary's own spelling
        else
            words << word;
    }
    return words.join(u' ');
}
