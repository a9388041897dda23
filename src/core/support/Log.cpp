#include "support/Log.h"

#include "support/AtomicFile.h"
#include "support/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <mutex>

namespace Log {
namespace {

// One lock for the whole process: without it two threads can interleave their
// appends, or one can append between another's read and rewrite during a trim and
// lose its line.
std::mutex& fileLock()
{
    static std::mutex lock;
    return lock;
}

std::atomic<Echo> echoTarget{nullptr};

void trimIfTooLarge(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return;
    const qint64 size = info.size();
    if (size <= trimAbove)
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray all = file.readAll();
    file.close();
    const qint64 keep = size / 2;
    if (all.size() < keep)
        return;
    (void)AtomicFile::write(path, all.right(keep));
}

} // namespace

QString url()
{
    QDir().mkpath(Paths::supportDir());
    return Paths::inSupportDir(QStringLiteral("quillvoice.log"));
}

void info(const QString& text)
{
    const QString line = QDateTime::currentDateTimeUtc().toString(Qt::ISODate) + u' ' + text;
    const QByteArray bytes = (line + u'\n').toUtf8();
    const QString path = url();
    {
        const std::lock_guard guard(fileLock());
        trimIfTooLarge(path);
        QFile file(path);
        if (!file.exists())
            (void)AtomicFile::write(path, bytes);
        else if (file.open(QIODevice::WriteOnly | QIODevice::Append))
            file.write(bytes);
        // An existing log that cannot be opened is left alone: writing the line as the
        // whole file would replace the log.
    }
    if (const Echo echo = echoTarget.load())
        echo(line);
}

void setEcho(Echo echo)
{
    echoTarget.store(echo);
}

} // namespace Log
