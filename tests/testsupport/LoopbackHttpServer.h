#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <optional>

class QTcpSocket;

// A small HTTP/1.1 server on 127.0.0.1 for tests of downloads and web clients: each
// path answers with a set status and body, or misbehaves on purpose (drops the
// connection part-way, declares a length it does not send). Runs on the thread that
// creates it; every connection is closed after one answer.
class LoopbackHttpServer : public QObject {
    Q_OBJECT

public:
    struct Response {
        int status = 200;
        QByteArray body;
        // Content-Length sent instead of the body's size.
        std::optional<qint64> declaredLength;
        // Close the connection after this many body bytes.
        std::optional<qint64> dropAfter;
    };

    explicit LoopbackHttpServer(QObject* parent = nullptr);

    // Starts listening on a free port; false when it cannot.
    [[nodiscard]] bool start();
    [[nodiscard]] QUrl url(const QString& path) const;

    void serve(const QString& path, const Response& response);
    void serve(const QString& path, const QByteArray& body) { serve(path, Response{200, body, {}, {}}); }

    // Requests received for a path, answered or not.
    [[nodiscard]] int requestCount(const QString& path) const { return m_requests.value(path); }

    // Stops accepting; requests then fail with a refused connection.
    void stop();

private:
    void accept();
    void answer(QTcpSocket* socket, const QString& path);

    QTcpServer m_server;
    QHash<QString, Response> m_responses;
    QHash<QString, int> m_requests;
};
