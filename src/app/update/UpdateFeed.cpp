/*
 * Fetches the version feed and turns whatever comes back into one UpdateOutcome. The address comes
 * from configured(), which hands on an empty URL when the setting won't do; check() answers that
 * with a failure before any request is made. Otherwise check() downloads the body under a size
 * limit and a timeout, sorts transport and HTTP errors into sentences for the user, and gives a
 * complete 200 answer to read(), which compares versions and needs no network. Failures are built
 * by failed(), so each has both a sentence and a log line.
 */
#include "UpdateFeed.h"

#include "VersionNumber.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSettings>

#include <memory>

namespace UpdateFeed {
namespace {

// The coroutine resumes inside the reply's finished signal; deleting the reply there
// pulls it out from under Qt, so it goes later.
struct LaterDeleter {
    void operator()(QObject* object) const { object->deleteLater(); }
};

QString tr(const char* text)
{
    return QCoreApplication::translate("UpdateFeed", text);
}

bool isLoopback(const QString& host)
{
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return address == QHostAddress(QHostAddress::LocalHost)
        || address == QHostAddress(QHostAddress::LocalHostIPv6);
}

bool isWebPage(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QStringLiteral("https") || scheme == QStringLiteral("http"));
}

UpdateOutcome failed(const QString& sentence, const QString& logLine)
{
    UpdateOutcome outcome;
    outcome.kind = UpdateOutcome::Kind::failed;
    outcome.error = sentence;
    outcome.logLine = QStringLiteral("update check failed: ") + logLine;
    return outcome;
}

UpdateOutcome unreadable(const QString& why)
{
    return failed(tr("The update information from the server couldn't be read. Try again later."),
        QStringLiteral("unreadable feed (%1)").arg(why));
}

QNetworkAccessManager& network()
{
    // The application object owns the manager and deletes it; the QPointer then turns null, so a
    // later call makes a new one instead of using a dangling pointer.
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        manager = new QNetworkAccessManager(QCoreApplication::instance());
        manager->setCache(nullptr);
        manager->setCookieJar(nullptr);
        // A feed may move, but never from https down to plain http.
        manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    }
    return *manager;
}

UpdateOutcome transportFailure(const QNetworkReply& reply, bool tooLarge)
{
    const QString detail = reply.errorString();
    // The size limit is enforced by abort(), which ends the reply with OperationCanceledError just
    // as a timeout can, so the flag has to be asked before the error code.
    if (tooLarge)
        return unreadable(QStringLiteral("more than %1 bytes").arg(maxFeedBytes));
    switch (reply.error()) {
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TimeoutError:
        return failed(tr("The update server took too long to answer. Try again later."),
            QStringLiteral("timed out (%1)").arg(detail));
    case QNetworkReply::SslHandshakeFailedError:
        return failed(tr("Couldn't make a secure connection to the update server."),
            QStringLiteral("TLS failed (%1)").arg(detail));
    case QNetworkReply::InsecureRedirectError:
        return failed(tr("The update server sent Quillvoice to an address that isn't secure."),
            QStringLiteral("redirect to plain http refused"));
    default:
        return failed(
            tr("Couldn't reach the update server. Check your internet connection and try again."),
            QStringLiteral("unreachable (%1)").arg(detail));
    }
}

} // namespace

QUrl configured()
{
    const QSettings settings;
    const QUrl url(settings.value(QLatin1String(feedKey), QString::fromLatin1(defaultFeed))
                       .toString()
                       .trimmed());
    const QString scheme = url.scheme().toLower();
    const bool acceptable = url.isValid() && !url.host().isEmpty()
        && (scheme == QStringLiteral("https")
            || (scheme == QStringLiteral("http") && isLoopback(url.host())));
    return acceptable ? url : QUrl();
}

UpdateOutcome read(const QByteArray& body, const QString& current)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return unreadable(error.errorString());
    if (!document.isObject())
        return unreadable(QStringLiteral("not a JSON object"));
    const QJsonObject object = document.object();
    const QJsonValue versionValue = object.value(QStringLiteral("version"));
    const QJsonValue urlValue = object.value(QStringLiteral("url"));
    if (!versionValue.isString())
        return unreadable(QStringLiteral("no version"));
    const QString latestText = versionValue.toString().trimmed();
    const std::optional<VersionNumber> latest = VersionNumber::parse(latestText);
    if (!latest)
        return unreadable(
            QStringLiteral("version \"%1\" is not a version number").arg(latestText.left(40)));
    const std::optional<VersionNumber> running = VersionNumber::parse(current);
    if (!running)
        return failed(tr("This copy of Quillvoice has no version number to compare."),
            QStringLiteral("running version \"%1\" is not a version number").arg(current));

    UpdateOutcome outcome;
    outcome.latest = latestText;
    if (*latest <= *running) {
        outcome.kind = UpdateOutcome::Kind::upToDate;
        outcome.logLine = QStringLiteral("update check: up to date (running %1, feed says %2)")
                              .arg(current, latestText);
        return outcome;
    }
    // The page is opened in the user's browser, so it has to be a web page: a file: or
    // other address from a feed must never reach the desktop's opener.
    const QUrl page(urlValue.toString().trimmed());
    // A newer version without a usable page is a failure as a whole, since the window would have
    // nothing to open.
    if (!urlValue.isString() || !isWebPage(page))
        return unreadable(QStringLiteral("no http(s) page for %1").arg(latestText));
    outcome.kind = UpdateOutcome::Kind::newer;
    outcome.page = page;
    outcome.logLine
        = QStringLiteral("update check: %1 available (running %2)").arg(latestText, current);
    return outcome;
}

// The arguments are copies kept in the coroutine's frame; current is read again after the
// co_await, when a caller's temporary may be gone.
QCoro::Task<UpdateOutcome> check(QUrl feed, QString current, std::chrono::milliseconds timeout)
{
    if (feed.isEmpty())
        co_return failed(tr("The update address in the settings isn't a secure (https) address."),
            QStringLiteral("feed address refused (https only; http only on this computer)"));

    QNetworkRequest request(feed);
    // Qt restarts this timer whenever data moves, so it limits silence, not the whole download: at
    // 15 seconds a slow but steady feed may take longer.
    request.setTransferTimeout(static_cast<int>(timeout.count()));
    request.setAttribute(
        QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setHeader(
        QNetworkRequest::UserAgentHeader, QStringLiteral("Quillvoice/%1 (Linux)").arg(current));
    const std::unique_ptr<QNetworkReply, LaterDeleter> reply(network().get(request));
    bool tooLarge = false;
    QNetworkReply* raw = reply.get();
    QObject::connect(
        raw, &QNetworkReply::downloadProgress, raw, [raw, &tooLarge](qint64 received, qint64) {
            // 65536 bytes still pass, 65537 do not. The flag is set before abort() because
            // aborting can emit further signals, and the test of it keeps abort() from running
            // twice.
            if (received > maxFeedBytes && !tooLarge) {
                tooLarge = true;
                raw->abort();
            }
        });
    co_await raw;
    // Nothing more arrives after the end, and the flag it wrote lives in this frame.
    QObject::disconnect(raw, &QNetworkReply::downloadProgress, nullptr, nullptr);

    // Qt reports an HTTP error such as 404 as a reply error too, so the status is asked first and
    // gives "HTTP 404" rather than "unreachable". A connection that breaks during a 200 answer
    // falls through to transportFailure().
    if (tooLarge || raw->error() != QNetworkReply::NoError) {
        const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!tooLarge && status.isValid() && status.toInt() != 200)
            co_return failed(
                tr("The update server answered with an error (HTTP %1). Try again later.")
                    .arg(status.toInt()),
                QStringLiteral("HTTP %1").arg(status.toInt()));
        co_return transportFailure(*raw, tooLarge);
    }
    // Qt counts other 2xx answers, such as 204, as no error, but only a 200 is taken to carry a
    // feed.
    const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200)
        co_return failed(
            tr("The update server answered with an error (HTTP %1). Try again later.").arg(status),
            QStringLiteral("HTTP %1").arg(status));
    co_return read(raw->readAll(), current);
}

} // namespace UpdateFeed
