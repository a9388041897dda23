#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Makes synthetic Whisper models with the project's generator
// (tools/make-tiny-whisper-model.py): real ggml files that whisper.cpp loads and
// decodes, always saying the text they were made with, or, made with {"--cue", word},
// another text whenever the prompt holds that word.
namespace TinyWhisperModel {

// Writes a model saying `text` to path; extra arguments go to the generator
// (e.g. {"--type", "q5_1"}). Fails the process when the generator fails.
void make(const QString& path, const QString& text, const QStringList& extraArguments = {});

// Lower-case hex SHA-256 of a file.
[[nodiscard]] QByteArray sha256(const QString& path);

} // namespace TinyWhisperModel
