#include "testsupport/LoopbackHttpServer.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <memory>

namespace {

QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

LoopbackHttpServer::LoopbackHttpServer(QObject* parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &LoopbackHttpServer::accept);
}

bool LoopbackHttpServer::start()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

void LoopbackHttpServer::stop()
{
    m_server.close();
}

QUrl LoopbackHttpServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
}

void LoopbackHttpServer::serve(const QString& path, const Response& response)
{
    m_responses.insert(path, response);
}

void LoopbackHttpServer::accept()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto request = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, request] {
            request->append(socket->readAll());
            const qsizetype end = request->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> words = request->left(request->indexOf("\r\n")).split(' ');
            const QString path = words.size() >= 2 ? QString::fromLatin1(words[1]) : QString();
            request->clear();
            disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
            answer(socket, path);
        });
    }
}

void LoopbackHttpServer::answer(QTcpSocket* socket, const QString& path)
{
    m_requests[path] += 1;
    const Response response = m_responses.value(path, Response{404, "not found\n", {}, {}});
    QByteArray body = response.body;
    if (response.dropAfter)
        body.truncate(*response.dropAfter);
    const qint64 length = response.declaredLength.value_or(response.body.size());
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
        + reason(response.status) + "\r\nContent-Type: application/octet-stream\r\n"
        + "Content-Length: " + QByteArray::number(length) + "\r\nConnection: close\r\n\r\n";
    socket->write(head);
    socket->write(body);
    // Waits for the written bytes to leave, then closes: for a dropped or over-declared
    // body the client sees the connection end before the promised length.
    socket->disconnectFromHost();
}
