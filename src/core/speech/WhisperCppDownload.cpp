// The download half of WhisperCpp: fetching, checking and placing the model file.
#include "speech/WhisperCpp.h"

#include "support/Log.h"

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>
#include <coroutine>
#include <filesystem>
#include <memory>
#include <system_error>

namespace {

// A stalled transfer would leave the application waiting for ever instead of falling
// back to the on-device recogniser.
constexpr int stallTimeoutMs = 60'000;

QByteArray sha256Of(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    return hash.result().toHex();
}

// Suspends until the reply has bytes to read or has finished, whichever comes first.
// The coroutine is resumed from the event loop rather than from inside the reply's
// signal, so it may delete the reply when it goes on.
class DataOrEnd {
public:
    explicit DataOrEnd(QNetworkReply* reply)
        : m_reply(reply)
    {
    }

    [[nodiscard]] bool await_ready() const noexcept
    {
        return m_reply->isFinished() || m_reply->bytesAvailable() > 0;
    }

    void await_suspend(std::coroutine_handle<> waiting)
    {
        const auto wake = [this, waiting] {
            if (m_woken)
                return;
            m_woken = true;
            QObject::disconnect(m_data);
            QObject::disconnect(m_end);
            QMetaObject::invokeMethod(m_reply, [waiting] { waiting.resume(); }, Qt::QueuedConnection);
        };
        m_data = QObject::connect(m_reply, &QNetworkReply::readyRead, m_reply, wake);
        m_end = QObject::connect(m_reply, &QNetworkReply::finished, m_reply, wake);
    }

    void await_resume() const noexcept { }

private:
    QNetworkReply* m_reply;
    QMetaObject::Connection m_data;
    QMetaObject::Connection m_end;
    bool m_woken = false;
};

QCoro::Task<> waitForData(QNetworkReply* reply)
{
    co_await DataOrEnd(reply);
}

} // namespace

bool WhisperCpp::isDownloaded(const QString& folder, const WhisperModel& model)
{
    const QFileInfo info(QDir(folder).filePath(model.fileName));
    return info.isFile() && info.size() == model.size;
}

QCoro::Task<> WhisperCpp::download(
    QNetworkAccessManager& network, QString folder, Progress progress, WhisperModel model)
{
    if (!model.isVerifiable())
        throw SpeechError(QStringLiteral(
            "the Whisper model description needs a file name, a size and a SHA-256 digest"));
    if (!QDir().mkpath(folder))
        throw SpeechError(QStringLiteral("cannot create the folder %1").arg(folder));
    const QString partPath = QDir(folder).filePath(model.partFileName());
    const QString finalPath = QDir(folder).filePath(model.fileName);

    QNetworkRequest request(model.url);
    request.setTransferTimeout(stallTimeoutMs);
    const std::unique_ptr<QNetworkReply> reply(network.get(request));

    // Awaited tasks are named first throughout: GCC 12 may destroy temporaries of an
    // awaited expression twice when the coroutine throws.
    QCoro::Task<> headers = waitForData(reply.get());
    co_await headers;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw SpeechError(reply->errorString());
    if (status.toInt() != 200) {
        Log::info(QStringLiteral("model: download answered HTTP %1").arg(status.toInt()));
        reply->abort();
        throw Failure::badDownload();
    }

    QFile part(partPath);
    if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw SpeechError(part.errorString());

    QByteArray buffer;
    buffer.reserve(bufferCapacity);
    qint64 total = 0;
    const auto flush = [&] {
        if (part.write(buffer) != buffer.size())
            throw SpeechError(part.errorString());
        total += buffer.size();
        buffer.resize(0);
    };
    for (;;) {
        if (reply->bytesAvailable() > 0) {
            buffer += reply->read(bufferCapacity - buffer.size());
            if (buffer.size() >= bufferCapacity) {
                flush();
                if (progress)
                    progress(static_cast<double>(total) / static_cast<double>(model.size));
            }
            continue;
        }
        if (reply->isFinished())
            break;
        QCoro::Task<> more = waitForData(reply.get());
        co_await more;
    }
    if (reply->error() != QNetworkReply::NoError) {
        // The partial file stays; the next attempt truncates it.
        part.close();
        throw SpeechError(reply->errorString());
    }
    flush();
    if (!part.flush())
        throw SpeechError(part.errorString());
    part.close();

    QByteArray digest;
    if (total == model.size) {
        QFuture<QByteArray> hashing = QtConcurrent::run(sha256Of, partPath);
        digest = co_await hashing;
    }
    if (digest.isEmpty() || digest != model.sha256) {
        Log::info(QStringLiteral("model: download of %1 bytes failed its checks").arg(total));
        QFile::remove(partPath);
        throw Failure::badDownload();
    }

    // rename(2) replaces the old file in one step, so there is never a moment without
    // a good model once one has been verified.
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(partPath).toStdString(),
        QFile::encodeName(finalPath).toStdString(), error);
    if (error)
        throw SpeechError(QString::fromStdString(error.message()));
    if (progress)
        progress(1.0);
}
