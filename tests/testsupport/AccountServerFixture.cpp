#include "testsupport/AccountServerFixture.h"

#include "testsupport/TestFiles.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>

#include <memory>

AccountServerFixture::AccountServerFixture()
{
    const QString script
        = TestFiles::sourceDir() + QStringLiteral("/tools/account-server/account_server.py");
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("python3"),
        {script, QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--code"), code(),
                                   // Stops the server even when this process dies first.
                                   QStringLiteral("--stop-on-stdin-eof")});
    if (!m_process.waitForStarted(10'000)) {
        m_error = QStringLiteral("python3 did not start: ") + m_process.errorString();
        return;
    }
    // The first line names the port the server chose.
    static const QRegularExpression listening(
        QStringLiteral("^listening on http://127\\.0\\.0\\.1:(\\d+)"));
    const QDeadlineTimer deadline(15'000);
    while (!deadline.hasExpired()) {
        if (!m_process.canReadLine()
            && !m_process.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            break;
        while (m_process.canReadLine()) {
            const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
            const QRegularExpressionMatch match = listening.match(line);
            if (match.hasMatch()) {
                m_port = match.captured(1).toUShort();
                return;
            }
        }
    }
    m_error = QStringLiteral("the account server did not say where it listens");
}

AccountServerFixture::~AccountServerFixture()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate(); // SIGTERM to its pid
    if (!m_process.waitForFinished(5'000)) {
        m_process.kill();
        m_process.waitForFinished(5'000);
    }
}

QUrl AccountServerFixture::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

QByteArray AccountServerFixture::control(
    const QByteArray& method, const QString& path, const QByteArray& body)
{
    // The tests' own client, apart from the one under test.
    QNetworkAccessManager network;
    QNetworkRequest request(baseUrl().resolved(QUrl(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(10'000);
    std::unique_ptr<QNetworkReply> reply(network.sendCustomRequest(request, method, body));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    if (reply->error() != QNetworkReply::NoError)
        qWarning("account server control %s failed: %s", qPrintable(path),
            qPrintable(reply->errorString()));
    return reply->readAll();
}

void AccountServerFixture::reset()
{
    (void)control("POST", QStringLiteral("/_control/reset"), "{}");
}

void AccountServerFixture::script(const QString& path, const QJsonObject& answer)
{
    QJsonObject entry = answer;
    entry.insert(QStringLiteral("path"), path);
    (void)control("POST", QStringLiteral("/_control/script"), QJsonDocument(entry).toJson());
}

QString AccountServerFixture::issueToken(const QString& email)
{
    const QByteArray answer = control("POST", QStringLiteral("/_control/token"),
        QJsonDocument(QJsonObject {{QStringLiteral("email"), email}}).toJson());
    return QJsonDocument::fromJson(answer).object().value(QStringLiteral("token")).toString();
}

QStringList AccountServerFixture::sessionEmails()
{
    const QByteArray answer = control("POST", QStringLiteral("/_control/sessions"), "{}");
    QStringList emails;
    for (const QJsonValue value :
        QJsonDocument::fromJson(answer).object().value(QStringLiteral("emails")).toArray())
        emails.append(value.toString());
    return emails;
}

QJsonArray AccountServerFixture::requests()
{
    return QJsonDocument::fromJson(control("GET", QStringLiteral("/_control/requests"))).array();
}

QJsonArray AccountServerFixture::requestsTo(const QString& path)
{
    const QString wanted = QStringLiteral("/") + path;
    QJsonArray matching;
    for (const QJsonValue value : requests()) {
        if (value.toObject().value(QStringLiteral("path")).toString() == wanted)
            matching.append(value);
    }
    return matching;
}
