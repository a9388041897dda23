#include "testsupport/TinyWhisperModel.h"

#include "testsupport/TestFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace TinyWhisperModel {

void make(const QString& path, const QString& text, const QStringList& extraArguments)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QProcess generator;
    generator.setProcessChannelMode(QProcess::MergedChannels);
    generator.start(QStringLiteral("python3"),
        QStringList{QDir(TestFiles::sourceDir()).filePath(QStringLiteral("tools/make-tiny-whisper-model.py")),
            path, QStringLiteral("--text"), text}
            + extraArguments);
    if (!generator.waitForFinished(120'000)) {
        generator.kill();
        generator.waitForFinished();
        qFatal("the model generator did not finish");
    }
    if (generator.exitStatus() != QProcess::NormalExit || generator.exitCode() != 0)
        qFatal("the model generator failed: %s", generator.readAll().constData());
}

QByteArray sha256(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

} // namespace TinyWhisperModel
