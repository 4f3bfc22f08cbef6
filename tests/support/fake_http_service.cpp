/*
 * Answers a test's HTTP requests over loopback: sockets, timers and handlers run on one worker
 * thread, while the test sets routes and reads the record from its own. The two sides meet in
 * State, which a mutex guards and the connections share. A Connection gathers one request, picks
 * the answer from a handler or from the route's list, records the request, then writes head and
 * body in pieces, with the pauses, stall or drop the answer asks for. The constructor returns once
 * the port is known, and the destructor takes the sockets down on the worker thread before ending
 * it.
 */
#include "support/fake_http_service.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>

// The test's thread and the worker thread both use these fields, so each access holds `lock`.
// maxOpen is never below open: a new request raises both in one locked step, and reset() lowers
// maxOpen to open, not to 0.
struct FakeHttpService::State {
    mutable QMutex lock;
    QHash<QByteArray, QList<Answer>> routes;  // "METHOD path"
    QHash<QByteArray, Handler> handlers;  // "METHOD path"
    QHash<QByteArray, int> served;  // answers given per route
    QList<Request> requests;
    int open = 0;
    int maxOpen = 0;

    // Upper-casing makes "get" and "GET" one route. The path stays case-sensitive and must be
    // given decoded, since read() looks it up after percent-decoding.
    static QByteArray key(const QByteArray& method, const QString& path) { return method.toUpper() + ' ' + path.toUtf8(); }
};

namespace {

constexpr qint64 kPiece = 1024 * 1024;
// Tested before a piece is written, not after, so with pieces of 1 MiB the socket may hold about 5
// MiB of a body, however long the body is.
constexpr qint64 kMaxBuffered = 4 * 1024 * 1024;

// A status not listed still gets a phrase: 418 goes out as "HTTP/1.1 418 Status".
QByteArray reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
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
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// One connection: reads its request, then writes the answer piece by piece,
// never more than about kMaxBuffered ahead of the socket.
class Connection : public QObject {
public:
    Connection(QTcpSocket* socket, std::shared_ptr<FakeHttpService::State> state) : m_socket(socket), m_state(std::move(state)) {
        // As a child the socket is deleted together with the connection, and not by the server
        // that accepted it.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this] { read(); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this] {
            // Without the flag, bytes leaving the socket would start the next piece at once and
            // cut short the pause of a slow body.
            if (m_waitingForRoom) writeMore();
        });
        // Also reached when the peer leaves early, so the open count is settled here too.
        // deleteLater() is needed because the socket, a child, is still emitting this signal;
        // timers bound to this object die with it.
        connect(socket, &QTcpSocket::disconnected, this, [this] {
            close();
            deleteLater();
        });
    }

private:
    void read() {
        // One request per connection: whatever comes after it is read and thrown away.
        if (m_answering) {
            m_socket->readAll();
            return;
        }
        m_buffer.append(m_socket->readAll());
        const qsizetype headerEnd = m_buffer.indexOf("\r\n\r\n");
        // A request may arrive in several parts. Nothing is kept but the buffer, so parsing starts
        // afresh with each part until head and body are whole.
        if (headerEnd < 0) return;
        const QList<QByteArray> lines = m_buffer.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        FakeHttpService::Request request;
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0) request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        // Without a Content-Length the body counts as empty. With the blank line found at 50 and a
        // length of 10, the request is complete at 50 + 4 + 10 = 64 bytes.
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        if (m_buffer.size() < headerEnd + 4 + length) return;  // the body is still coming
        request.body = m_buffer.mid(headerEnd + 4, length);
        m_buffer.clear();
        m_answering = true;

        // The query is split off before decoding, so an encoded question mark stays in the path:
        // "/a%3Fb?x=1" gives the path "/a?b" and the parameter x.
        const qsizetype question = request.target.indexOf('?');
        request.path =
            QString::fromUtf8(QByteArray::fromPercentEncoding(question < 0 ? request.target : request.target.left(question)));
        if (question >= 0) request.params = platform::net::formDecode(request.target.mid(question + 1));
        if (request.header("content-type").startsWith("application/x-www-form-urlencoded"))
            request.params.append(platform::net::formDecode(request.body));

        FakeHttpService::Answer answer = FakeHttpService::Answer(404, "not found").withHeader("Content-Type", "text/plain");
        FakeHttpService::Handler handler;
        {
            QMutexLocker lock(&m_state->lock);
            // The handler is copied under the lock but called without it, so it may itself call
            // requests() or setRoute(), which take the same lock. The request it answers is not
            // recorded yet at that time.
            handler = m_state->handlers.value(FakeHttpService::State::key(request.method, request.path));
        }
        if (handler) answer = handler(request);
        {
            QMutexLocker lock(&m_state->lock);
            const QByteArray key = FakeHttpService::State::key(request.method, request.path);
            // A handler's answer stands: the end iterator skips the fixed routes. With neither a
            // handler nor a route the 404 from above is left.
            const auto found = handler ? m_state->routes.constEnd() : m_state->routes.constFind(key);
            if (found != m_state->routes.constEnd()) {
                // With two answers the turns 0, 1, 2 give the indexes 0, 1, 1, so the last one
                // repeats. An empty list gives index -1, for which value() returns a default
                // Answer.
                const int turn = m_state->served[key]++;
                answer = found->value(std::min<qsizetype>(turn, found->size() - 1));
            }
            m_state->requests.append(request);
            m_open = true;
            ++m_state->open;
            m_state->maxOpen = std::max(m_state->maxOpen, m_state->open);
        }
        m_answer = answer;
        // The request is already counted as open, so a delay keeps it open and lets a test see
        // requests overlap.
        if (answer.delayMs > 0) QTimer::singleShot(answer.delayMs, this, [this] { begin(); });
        else begin();
    }

    void begin() {
        // The peer may have left during the delay.
        if (m_socket->state() != QAbstractSocket::ConnectedState) return;
        if (m_answer.dropConnection) {
            drop();
            return;
        }
        // Generated bytes lie between `body` and `generatedAfter`: 10 before, 100 generated and 5
        // behind make 115.
        m_total = m_answer.generatedSize >= 0 ? m_answer.body.size() + m_answer.generatedSize + m_answer.generatedAfter.size()
                                              : m_answer.body.size();
        QByteArray head = "HTTP/1.1 " + QByteArray::number(m_answer.status) + ' ' + reasonPhrase(m_answer.status) + "\r\n";
        for (const auto& [name, value] : m_answer.headers) head += name + ": " + value + "\r\n";
        // The length announced is that of the whole body even if a drop or a stall will cut it, so
        // the client can tell that bytes are missing. An unframed answer has neither header, and
        // its body ends where the connection closes.
        if (m_answer.chunkSize > 0) head += "Transfer-Encoding: chunked\r\n";
        else if (!m_answer.unframed) head += "Content-Length: " + QByteArray::number(m_total) + "\r\n";
        head += "Connection: close\r\n\r\n";
        m_socket->write(head);
        writeMore();
    }

    // Offsets count over the whole body. With 10 bytes before and 100 generated, offset 5 and size
    // 20 take 5 bytes of `body`, then generated bytes 0 to 14.
    QByteArray bodyPiece(qint64 offset, qint64 size) const {
        if (m_answer.generatedSize < 0) return m_answer.body.mid(offset, size);
        // A framed body: what goes before, the generated bytes, what goes behind.
        const qint64 before = m_answer.body.size(), generated = m_answer.generatedSize;
        if (offset < before || offset + size > before + generated) {
            QByteArray piece;
            for (qint64 at = offset; at < offset + size;) {
                qint64 end;
                if (at < before) {
                    end = std::min(before, offset + size);
                    piece += m_answer.body.mid(at, end - at);
                } else if (at < before + generated) {
                    end = std::min(before + generated, offset + size);
                    piece += generatedPiece(at - before, end - at);
                } else {
                    end = offset + size;
                    piece += m_answer.generatedAfter.mid(at - before - generated, end - at);
                }
                at = end;
            }
            return piece;
        }
        return generatedPiece(offset - before, size);
    }

    // Filled at the first generated piece that has a unit, then reused for the rest of this
    // connection's answer.
    mutable QByteArray m_unitRun;
    QByteArray generatedPiece(qint64 offset, qint64 size) const {
        if (const QByteArray& unit = m_answer.generatedUnit; !unit.isEmpty()) {
            // One run of the unit, a piece long, serves every piece.
            if (m_unitRun.isEmpty())
                while (m_unitRun.size() < kPiece + unit.size()) m_unitRun += unit;
            QByteArray piece;
            for (qint64 at = offset; at < offset + size;) {
                const qint64 take = std::min<qint64>(kPiece, offset + size - at);
                // The start is worked out again for each step because a piece need not hold whole
                // units: with a unit of 3 bytes, 1 MiB leaves a remainder of 1, so the second step
                // from offset 0 starts at byte 1 of the unit.
                piece += m_unitRun.mid(at % unit.size(), take);
                at += take;
            }
            return piece;
        }
        // The pattern repeats every 23 bytes: one long run of it serves every piece.
        static const QByteArray run = [] {
            // The 23 spare bytes leave room for a full piece from any start in the pattern, 0 to
            // 22.
            QByteArray bytes(kPiece + 23, Qt::Uninitialized);
            for (qint64 i = 0; i < bytes.size(); ++i) bytes[i] = FakeHttpService::generatedByte(i);
            return bytes;
        }();
        if (size <= kPiece) return run.mid(offset % 23, size);
        // Reached when a chunk or piece size above 1 MiB was asked for, which the run is too short
        // to serve.
        QByteArray piece(size, Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i) piece[i] = FakeHttpService::generatedByte(offset + i);
        return piece;
    }

    // Sends until the socket is full, the body ends, or a stall, drop or pause stops it. m_sent
    // carries the position from one call to the next, so bytesWritten or a timer can resume it.
    void writeMore() {
        m_waitingForRoom = false;
        while (m_socket->state() == QAbstractSocket::ConnectedState) {
            if (m_socket->bytesToWrite() > kMaxBuffered) {
                m_waitingForRoom = true;
                return;
            }
            if (m_sent >= m_total) {
                // A chunk of size zero ends a chunked body.
                if (m_answer.chunkSize > 0) m_socket->write("0\r\n\r\n");
                // Tested before the stall, so a stall at or beyond the body's length ends
                // normally. disconnectFromHost() still sends what is buffered before it closes.
                close();
                m_socket->disconnectFromHost();
                return;
            }
            if (m_answer.stallAfterBytes >= 0 && m_sent >= m_answer.stallAfterBytes) return;  // silence, left open
            qint64 size = m_answer.chunkSize > 0 ? m_answer.chunkSize : m_answer.pieceSize > 0 ? m_answer.pieceSize : kPiece;
            size = std::min(size, m_total - m_sent);
            if (m_answer.stallAfterBytes >= 0) size = std::min(size, m_answer.stallAfterBytes - m_sent);
            // With a drop after 5 bytes and pieces of 4, the first goes out whole; the second
            // would reach 8, so it is cut to 1 byte and the connection dropped. A drop at exactly
            // the body's length does not happen.
            const bool dropping = m_answer.dropAfterBytes >= 0 && m_sent + size > m_answer.dropAfterBytes;
            if (dropping) size = m_answer.dropAfterBytes - m_sent;
            const QByteArray piece = bodyPiece(m_sent, size);
            // Chunk sizes are written in hexadecimal: 4096 bytes are announced as 1000.
            if (m_answer.chunkSize > 0 && !dropping) m_socket->write(QByteArray::number(size, 16) + "\r\n" + piece + "\r\n");
            else m_socket->write(piece);
            m_sent += size;
            if (dropping) {
                // abort() discards what is still buffered, so the last bytes are handed to the
                // system first.
                m_socket->flush();
                drop();
                return;
            }
            if (m_answer.chunkDelayMs > 0) {
                // The pause also follows the last piece: two bytes trickled 5 s apart go out at 0
                // s and 5 s, and the connection closes at 10 s.
                QTimer::singleShot(m_answer.chunkDelayMs, this, [this] { writeMore(); });
                return;
            }
        }
    }

    void drop() {
        close();
        m_socket->abort();
    }

    // The request is no longer open (answered, dropped, or its peer left).
    void close() {
        // Several paths lead here for one request, such as drop() and then the disconnected
        // signal, but the count must fall once.
        if (!m_open) return;
        m_open = false;
        QMutexLocker lock(&m_state->lock);
        --m_state->open;
    }

    QTcpSocket* m_socket;
    std::shared_ptr<FakeHttpService::State> m_state;
    QByteArray m_buffer;
    FakeHttpService::Answer m_answer;
    qint64 m_total = 0;
    qint64 m_sent = 0;
    bool m_answering = false;
    bool m_open = false;
    bool m_waitingForRoom = false;
};

}  // namespace

// Lives on the worker thread and owns the server and the connections, so deleting it there ends
// them all.
class FakeHttpService::Engine : public QObject {
public:
    explicit Engine(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    quint16 listen() {
        // Made here and not in the constructor, which runs on the test's thread: a child must be
        // created on the thread its parent lives on.
        m_server = new QTcpServer(this);
        connect(m_server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections.
            while (QTcpSocket* socket = m_server->nextPendingConnection()) {
                auto* connection = new Connection(socket, m_state);
                connection->setParent(this);
            }
        });
        // Port 0 lets the system choose a free one, so services running side by side do not
        // collide.
        m_server->listen(QHostAddress::LocalHost, 0);
        return m_server->serverPort();
    }

private:
    std::shared_ptr<State> m_state;
    QTcpServer* m_server = nullptr;
};

FakeHttpService::FakeHttpService() : m_state(std::make_shared<State>()), m_thread(new QThread) {
    m_thread->setObjectName("FakeHttpService");
    m_engine = new Engine(m_state);
    m_engine->moveToThread(m_thread);
    m_thread->start();
    // Blocks until the worker is listening, so m_port is set before anyone can read it and needs
    // no lock.
    QMetaObject::invokeMethod(
        m_engine, [this] { m_port = m_engine->listen(); }, Qt::BlockingQueuedConnection);
}

FakeHttpService::~FakeHttpService() {
    // Sockets and timers must be destroyed on their own thread, while its event loop still runs;
    // only then is the thread stopped. Destroying the service from a handler would block forever,
    // as the worker would wait for itself.
    QMetaObject::invokeMethod(
        m_engine, [this] { delete m_engine; }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

QUrl FakeHttpService::url(const QString& pathAndQuery) const {
    // The path is put in last, so percent codes in it, such as "%20", are not taken for places to
    // fill.
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(pathAndQuery));
}

void FakeHttpService::setRoute(const QByteArray& method, const QString& path, const Answer& answer) {
    setRoute(method, path, QList<Answer>{answer});
}

void FakeHttpService::setHandler(const QByteArray& method, const QString& path, Handler handler) {
    QMutexLocker lock(&m_state->lock);
    // An earlier fixed route stays stored but is passed over while the handler is set.
    m_state->handlers.insert(State::key(method, path), std::move(handler));
}

void FakeHttpService::setRoute(const QByteArray& method, const QString& path, const QList<Answer>& answers) {
    QMutexLocker lock(&m_state->lock);
    const QByteArray key = State::key(method, path);
    // The handler must go, or it would still win over the new route. Dropping the turn count makes
    // the new list start at its first answer.
    m_state->handlers.remove(key);
    m_state->routes.insert(key, answers);
    m_state->served.remove(key);
}

QList<FakeHttpService::Request> FakeHttpService::requests() const {
    QMutexLocker lock(&m_state->lock);
    return m_state->requests;
}

int FakeHttpService::requestCount(const QString& path) const {
    QMutexLocker lock(&m_state->lock);
    int count = 0;
    // Compares the decoded path without its query and counts all methods together.
    for (const Request& request : m_state->requests) count += request.path == path;
    return count;
}

int FakeHttpService::openNow() const {
    QMutexLocker lock(&m_state->lock);
    return m_state->open;
}

int FakeHttpService::maxOpenAtOnce() const {
    QMutexLocker lock(&m_state->lock);
    return m_state->maxOpen;
}

// Routes, handlers and the turns already used stay as they are. Requests still open keep counting
// towards the next maximum.
void FakeHttpService::reset() {
    QMutexLocker lock(&m_state->lock);
    m_state->requests.clear();
    m_state->maxOpen = m_state->open;
}

FakeHttpService::Answer FakeHttpService::Answer::withHeader(const QByteArray& name, const QByteArray& value) const {
    Answer a = *this;
    // Header names ignore case, so setting "content-type" replaces the default "Content-Type"
    // instead of sending both.
    a.headers.removeIf([&](const auto& header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
    a.headers.append({name, value});
    return a;
}

std::optional<QString> FakeHttpService::Request::param(const QString& name) const {
    for (const auto& pair : params)
        if (pair.name == name) return pair.value;
    return std::nullopt;
}

// Tells a parameter sent without a value from one not sent; param() gives nullopt for both.
bool FakeHttpService::Request::hasParam(const QString& name) const {
    for (const auto& pair : params)
        if (pair.name == name) return true;
    return false;
}

QString FakeHttpService::Request::basicCredentials() const {
    const QByteArray value = header("authorization");
    if (!value.startsWith("Basic ")) return QString();
    return QString::fromUtf8(QByteArray::fromBase64(value.mid(6)));
}
