#include "speech/WhisperModel.h"

#include <QRegularExpression>

WhisperModel WhisperModel::smallEn()
{
    WhisperModel model;
    model.fileName = QStringLiteral("ggml-small.en-q5_1.bin");
    model.size = smallEnSize;
    model.sha256 = QByteArrayLiteral(
        "bfdff4894dcb76bbf647d56263ea2a96645423f1669176f4844a1bf8e478ad30");
    const QString mirror = qEnvironmentVariable("QUILLVOICE_MODEL_URL");
    model.url = QUrl(mirror.isEmpty()
            ? QStringLiteral(
                "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-small.en-q5_1.bin")
            : mirror);
    return model;
}

bool WhisperModel::isVerifiable() const
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    const bool plainName = !fileName.isEmpty() && !fileName.contains(u'/')
        && fileName != QLatin1String(".") && fileName != QLatin1String("..");
    return plainName && size > 0 && hex.match(QString::fromLatin1(sha256)).hasMatch();
}
