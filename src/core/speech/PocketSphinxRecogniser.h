#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <span>

struct cmd_ln_s;
struct ps_decoder_s;

// One PocketSphinx decoder for one installed language model, strictly on this machine.
// Loading takes far longer than recognising a short piece, so one is kept and reused.
// Not thread-safe: one call at a time.
class PocketSphinxRecogniser {
public:
    // The three parts of an installed PocketSphinx model.
    struct Files {
        QString acoustic;      // folder holding mdef, means, variances...
        QString languageModel; // n-gram model (.lm.bin, .lm or .dmp)
        QString dictionary;    // pronunciation dictionary

        // Whether this user may read all three.
        [[nodiscard]] bool isReadable() const;
    };

    // Folders searched for models, in order: $QUILLVOICE_POCKETSPHINX_MODELS when set,
    // then PocketSphinx's own model folder.
    [[nodiscard]] static QStringList modelRoots();

    // The model folder for a locale such as "en-us" or "vi": a folder of that name, or
    // for a bare language code one named "<code>-<region>". Absent when none is complete;
    // a complete model this user may not read only when no readable one exists.
    [[nodiscard]] static std::optional<Files> find(const QString& locale);

    // Throws SpeechError when PocketSphinx cannot load the files.
    explicit PocketSphinxRecogniser(const Files& files);
    ~PocketSphinxRecogniser();
    PocketSphinxRecogniser(const PocketSphinxRecogniser&) = delete;
    PocketSphinxRecogniser& operator=(const PocketSphinxRecogniser&) = delete;

    // The word list for the recognitions that follow, in place of any earlier one: each
    // single-word entry that the dictionary knows (in any letter case) comes out spelled
    // as the user wrote it. Returns those entries.
    QStringList useWords(const QStringList& entries);

    // The words heard in 16 kHz mono samples, lower case as the model writes them except
    // for the added entries; empty when no speech was found. Throws SpeechError.
    [[nodiscard]] QString recognise(std::span<const float> samples);

private:
    std::unique_ptr<cmd_ln_s, int (*)(cmd_ln_s*)> m_config;
    std::unique_ptr<ps_decoder_s, int (*)(ps_decoder_s*)> m_decoder;
    QHash<QString, QString> m_spellings; // lower case -> the user's spelling
    // Spellings added to the dictionary by any word list so far; PocketSphinx cannot
    // take them out again.
    QSet<QByteArray> m_added;
};
