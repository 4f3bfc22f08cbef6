/*
 * Gathers the bytes of each accepted socket in m_pending until one whole request is there, records
 * it, then writes the canned response for its path, or a 404, and closes the connection. A
 * socket's entry in m_pending marks it as not yet answered: accept() adds it and readFrom() takes
 * it out once the request is complete. It all runs from signals on the server's thread, so nothing
 * is locked and requests move on only while that thread's event loop runs.
 */
#include "support/loopback_http_server.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

QByteArray reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer(QObject* parent) : QObject(parent), m_server(new QTcpServer(this)) {
    connect(m_server, &QTcpServer::newConnection, this, &LoopbackHttpServer::accept);
    // Port 0 lets the system pick a free port, which port() then reports; isListening() tells
    // whether this worked.
    m_server->listen(QHostAddress::LocalHost, 0);
}

LoopbackHttpServer::~LoopbackHttpServer() = default;

bool LoopbackHttpServer::isListening() const { return m_server->isListening(); }

quint16 LoopbackHttpServer::port() const { return m_server->serverPort(); }

QUrl LoopbackHttpServer::url(const QString& pathAndQuery) const {
    // The path goes in last, so a "%20" in it is not taken for a placeholder.
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(pathAndQuery));
}

void LoopbackHttpServer::setResponse(const QString& path, const Response& response) { m_responses.insert(path, response); }

void LoopbackHttpServer::setRedirect(const QString& path, const QString& location, int status, const QByteArray& body) {
    Response response;
    response.status = status;
    response.body = body;
    response.headers.append({"Location", location.toUtf8()});
    setResponse(path, response);
}

// Counts a request once it has fully arrived, even if its answer is delayed or dropped;
// "/report?day=1" counts for "/report".
int LoopbackHttpServer::requestCount(const QString& path) const {
    int count = 0;
    for (const Request& request : m_requests)
        if (QString::fromUtf8(request.target).section(u'?', 0, 0) == path) ++count;
    return count;
}

quint16 LoopbackHttpServer::unusedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

void LoopbackHttpServer::accept() {
    // One signal may stand for several waiting connections, so take them all.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        m_pending.insert(socket, QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_pending.remove(socket);
            // The socket is still emitting this signal, so it must not be deleted at once.
            socket->deleteLater();
        });
    }
}

void LoopbackHttpServer::readFrom(QTcpSocket* socket) {
    if (!m_pending.contains(socket)) return;  // already answered
    QByteArray& buffer = m_pending[socket];
    buffer.append(socket->readAll());

    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    // The head can come in pieces; the buffer keeps them until a later readyRead completes it.
    if (headerEnd < 0) return;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    Request request;
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0) request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    // With the head ending at 100 and a length of 20, 124 bytes are needed; the 4 are the blank
    // line's.
    if (buffer.size() < headerEnd + 4 + length) return;  // the body is still coming
    request.body = buffer.mid(headerEnd + 4, length);
    // From here later bytes on this socket are ignored, and the reference buffer is no longer
    // valid.
    m_pending.remove(socket);
    m_requests.append(request);

    const QString path = QString::fromUtf8(request.target).section(u'?', 0, 0);
    Response response;
    if (auto found = m_responses.constFind(path); found != m_responses.constEnd()) {
        response = *found;
    } else {
        response.status = 404;
        response.body = "not found";
    }
    if (response.delayMs > 0)
        QTimer::singleShot(response.delayMs, socket, [this, socket, response] { answer(socket, response); });
    else answer(socket, response);
}

void LoopbackHttpServer::answer(QTcpSocket* socket, const Response& response) {
    // The client may have hung up during the delay.
    if (socket->state() != QAbstractSocket::ConnectedState) return;
    if (!response.dropConnection) {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
        for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        socket->write(head + response.body);
    }
    // Bytes still waiting to be written are sent before the socket closes.
    socket->disconnectFromHost();
}
