#include "account/AccountCall.h"

#include "account/Account.h"
#include "account/KeyStore.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <QCoroNetworkReply>

#include <memory>

namespace Account {
namespace {

// The session rests on the bearer token alone: no cookie is ever sent or kept.
class NoCookieJar final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;

    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// The coroutine resumes inside the reply's finished signal; deleting the reply there
// pulls it out from under Qt (it crashes after a transfer timeout), so it goes later.
struct LaterDeleter {
    void operator()(QObject* object) const { object->deleteLater(); }
};

QUrl endpoint(QUrl base, const QString& path)
{
    QString joined = base.path();
    if (!joined.endsWith(u'/'))
        joined += u'/';
    base.setPath(joined + path);
    return base;
}

// Failures below HTTP: nothing usable came back from the server.
bool isTransportError(QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

bool saysSessionExpired(const QByteArray& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    return document.isObject()
        && document.object().value(QStringLiteral("code")).toString()
        == QStringLiteral("SESSION_EXPIRED");
}

} // namespace

QNetworkAccessManager& network()
{
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        manager = new QNetworkAccessManager(QCoreApplication::instance());
        manager->setCookieJar(new NoCookieJar(manager));
        manager->setCache(nullptr);
        // Redirects are not followed: the API has none, a 3xx is an answer like any other
        // status, and the bearer token never travels anywhere it was not sent.
        manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    return *manager;
}

QCoro::Task<Result<CallResponse>> call(CallRequest request)
{
    const QUrl base = server();
    if (base.isEmpty())
        co_return Failure::offline();

    QNetworkRequest http(endpoint(base, request.path));
    http.setTransferTimeout(static_cast<int>(request.timeout.count()));
    http.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    http.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    http.setRawHeader("content-type", "application/json");
    if (request.isSigned) {
        const std::optional<QString> token
            = request.bearer ? request.bearer : KeyStore::load(sessionItem);
        if (!token)
            co_return Failure::signedOut();
        http.setRawHeader("authorization", "Bearer " + token->toUtf8());
    }

    const QByteArray body = QJsonDocument(request.body).toJson(QJsonDocument::Compact);
    const std::unique_ptr<QNetworkReply, LaterDeleter> reply(network().post(http, body));
    co_await reply.get();

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (isTransportError(reply->error()) || !statusAttribute.isValid())
        co_return Failure::offline();

    CallResponse response;
    response.status = statusAttribute.toInt();
    response.body = reply->readAll();
    response.authToken = reply->rawHeader("set-auth-token");

    const int status = response.status;
    if (status >= 200 && status <= 299)
        co_return response;
    if (status == 400 || status == 403) {
        if (request.expired && saysSessionExpired(response.body))
            co_return *request.expired;
        co_return request.rejection;
    }
    if (status == 401) {
        if (!request.isSigned)
            co_return request.rejection;
        if (!request.bearer)
            forget();
        co_return Failure::signedOut();
    }
    if (status == 429)
        co_return Failure::tooMany();
    co_return Failure::server(status);
}

} // namespace Account
