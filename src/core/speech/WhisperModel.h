#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// What the whisper.cpp engine downloads, checks and loads: a file name in the Models
// folder, its exact size and SHA-256 digest, and where to fetch it. The default is the
// quantised small English model; tests and users with another ggml model pass their own,
// and every description must carry a size and a digest, so no download goes unchecked.
struct WhisperModel {
    QString fileName;
    qint64 size = 0;
    QByteArray sha256; // lower-case hex
    QUrl url;

    static constexpr qint64 smallEnSize = 190'098'681;

    // "ggml-small.en-q5_1.bin" from the whisper.cpp model repository, or from the address
    // in QUILLVOICE_MODEL_URL (a mirror must serve the same bytes: the checks stay).
    [[nodiscard]] static WhisperModel smallEn();

    // The name the file has while it is being downloaded, in the same folder.
    [[nodiscard]] QString partFileName() const { return fileName + QStringLiteral(".part"); }

    // A plain file name (no folders), a positive size and a 64-digit hex digest: the
    // least a download needs to be verified.
    [[nodiscard]] bool isVerifiable() const;

    friend bool operator==(const WhisperModel&, const WhisperModel&) = default;
};
