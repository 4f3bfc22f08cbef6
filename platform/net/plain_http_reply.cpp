#include "platform/net/plain_http_reply.h"

#include <QLocale>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QPointer>
#include <QTcpSocket>

#include <algorithm>
#include <cstring>

namespace platform::net {

namespace {

// What the socket itself holds at most: past it the server's bytes wait in the
// kernel. Each turn of the event loop takes up to this much, so a loop that also
// sleeps (a test's wait, a busy window) still moves a body at a fair speed.
constexpr qint64 kPlainSocketBuffer = 1024 * 1024;
// The most taken in one step when the reader set no read buffer size.
constexpr qint64 kPlainStep = 64 * 1024;

bool isRedirectStatus(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// The header value the manager sends when the request names none.
QByteArray acceptLanguage() {
    const QString locale = QLocale::system().name().replace(u'_', u'-');
    if (locale == u"C") return QByteArrayLiteral("en,*");
    if (locale.startsWith(u"en-")) return (locale + QLatin1String(",*")).toLatin1();
    return (locale + QLatin1String(",en,*")).toLatin1();
}

QByteArray methodName(QNetworkAccessManager::Operation operation) {
    switch (operation) {
        case QNetworkAccessManager::HeadOperation:
            return "HEAD";
        case QNetworkAccessManager::PostOperation:
            return "POST";
        case QNetworkAccessManager::PutOperation:
            return "PUT";
        case QNetworkAccessManager::DeleteOperation:
            return "DELETE";
        default:
            return "GET";
    }
}

}  // namespace

PlainHttpReply::PlainHttpReply(const QNetworkRequest& request, QNetworkAccessManager::Operation operation, const QByteArray& body,
                               QObject* parent)
    : QNetworkReply(parent), m_operation(operation), m_body(body) {
    setRequest(request);
    setUrl(request.url());
    setOperation(operation);
    QIODevice::open(QIODevice::ReadOnly);
    connect(this, &QNetworkReply::redirectAllowed, this, &PlainHttpReply::followRedirect);
    QMetaObject::invokeMethod(this, &PlainHttpReply::connectToServer, Qt::QueuedConnection);
}

PlainHttpReply::~PlainHttpReply() { closeSocket(); }

void PlainHttpReply::connectToServer() {
    if (isFinished() || m_socket) return;
    if (url().scheme().compare(u"http", Qt::CaseInsensitive) != 0) {
        failWith(ProtocolUnknownError, QStringLiteral("Protocol \"%1\" is unknown").arg(url().scheme()));
        return;
    }
    m_socket = new QTcpSocket(this);
    m_socket->setProxy(QNetworkProxy::NoProxy);
    m_socket->setReadBufferSize(kPlainSocketBuffer);
    connect(m_socket, &QTcpSocket::connected, this, [this] {
        m_stage = Stage::StatusLine;
        m_socket->write(requestBytes());
    });
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this](qint64 written) {
        if (m_body.isEmpty()) return;
        m_written += written;
        emit uploadProgress(std::clamp<qint64>(m_written - m_headLength, 0, m_body.size()), m_body.size());
    });
    connect(m_socket, &QTcpSocket::readyRead, this, &PlainHttpReply::pump);
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        m_peerClosed = true;
        pump();
    });
    connect(m_socket, &QTcpSocket::errorOccurred, this, &PlainHttpReply::onSocketError);
    m_socket->connectToHost(url().host(), static_cast<quint16>(url().port(80)));
}

QByteArray PlainHttpReply::requestBytes() {
    const QNetworkRequest& asked = request();
    const bool sendsBody = !m_body.isEmpty() || m_operation == QNetworkAccessManager::PostOperation ||
                           m_operation == QNetworkAccessManager::PutOperation;
    QByteArray target = url().toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (!target.startsWith('/')) target.prepend('/');
    QByteArray host = url().host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':')) host = '[' + host + ']';
    if (url().port(80) != 80) host += ':' + QByteArray::number(url().port());

    QByteArray head = methodName(m_operation) + ' ' + target + " HTTP/1.1\r\n";
    const auto add = [&head](const QByteArray& name, const QByteArray& value) {
        // A line break in a value would start a header, or a request, of the value's making.
        if (name.contains('\r') || name.contains('\n') || value.contains('\r') || value.contains('\n')) return;
        head += name + ": " + value + "\r\n";
    };
    add("Host", host);
    for (const QByteArray& name : asked.rawHeaderList()) {
        const QByteArray lower = name.toLower();
        if (lower == "host" || lower == "content-length" || lower == "connection" || lower == "transfer-encoding") continue;
        if (!sendsBody && lower == "content-type") continue;
        add(name, asked.rawHeader(name));
    }
    if (sendsBody) add("Content-Length", QByteArray::number(m_body.size()));
    if (!asked.hasRawHeader("User-Agent")) add("User-Agent", "Mozilla/5.0");
    if (!asked.hasRawHeader("Accept-Language")) add("Accept-Language", acceptLanguage());
    // One request per connection: the answer may end with the connection, and nothing is left open.
    add("Connection", "close");
    head += "\r\n";
    m_headLength = head.size();
    m_written = 0;
    return sendsBody ? head + m_body : head;
}

void PlainHttpReply::pump() {
    m_pumpQueued = false;
    QPointer<PlainHttpReply> self(this);
    while (self && step()) {}
    if (!self || isFinished() || !m_socket || !m_peerClosed || m_socket->bytesAvailable() > 0) return;
    // The server closed and everything it sent is taken.
    if (m_stage == Stage::Body && m_framing == Framing::ToClose) complete();
    else if (m_stage == Stage::StatusLine && m_line.isEmpty())
        failWith(RemoteHostClosedError, QStringLiteral("Connection closed"));
    else failWith(RemoteHostClosedError, QStringLiteral("The connection closed before the whole answer arrived."));
}

void PlainHttpReply::onSocketError() {
    if (isFinished() || !m_socket) return;
    switch (m_socket->error()) {
        case QAbstractSocket::RemoteHostClosedError:
            return;  // what it sent is still to be taken; `disconnected` follows
        case QAbstractSocket::ConnectionRefusedError:
            failWith(ConnectionRefusedError, QStringLiteral("Connection refused"));
            return;
        case QAbstractSocket::HostNotFoundError:
            failWith(HostNotFoundError, QStringLiteral("Host %1 not found").arg(url().host()));
            return;
        case QAbstractSocket::SocketTimeoutError:
            failWith(TimeoutError, m_socket->errorString());
            return;
        default:
            failWith(m_stage == Stage::Connecting ? UnknownNetworkError : RemoteHostClosedError, m_socket->errorString());
            return;
    }
}

qint64 PlainHttpReply::room() const {
    if (m_readBufferSize <= 0) return kPlainStep;
    return std::max<qint64>(0, m_readBufferSize - m_pending.size());
}

bool PlainHttpReply::readLine(QByteArray* line) {
    while (!m_line.endsWith('\n')) {
        const QByteArray more = m_socket->readLine(kMaxLineLength + 2 - m_line.size());
        if (more.isEmpty()) {
            if (m_line.size() > kMaxLineLength) break;
            return false;
        }
        m_line += more;
        if (m_line.size() > kMaxLineLength) break;
    }
    if (!m_line.endsWith('\n')) {
        failWith(ProtocolFailure, QStringLiteral("The server sent a line longer than %1 bytes.").arg(kMaxLineLength));
        return false;
    }
    m_line.chop(m_line.endsWith("\r\n") ? 2 : 1);
    *line = std::exchange(m_line, {});
    return true;
}

bool PlainHttpReply::step() {
    if (isFinished() || !m_socket) return false;
    QByteArray line;
    switch (m_stage) {
        case Stage::Connecting:
        case Stage::Done:
            return false;
        case Stage::StatusLine: {
            if (!readLine(&line)) return false;
            if (line.isEmpty() && m_status == 0 && m_headerBytes == 0) return true;  // a stray line break before the answer
            const QList<QByteArray> parts = line.split(' ');
            bool number = false;
            const int status = parts.size() >= 2 ? parts[1].toInt(&number) : 0;
            if (!line.startsWith("HTTP/1.") || !number || parts[1].size() != 3 || status < 100) {
                failWith(ProtocolFailure, QStringLiteral("The server's answer is not HTTP."));
                return false;
            }
            m_status = status;
            m_reason = line.mid(line.indexOf(' ', line.indexOf(' ') + 1) + 1);
            if (parts.size() < 3) m_reason.clear();
            m_headerBytes += line.size();
            m_stage = Stage::Headers;
            return true;
        }
        case Stage::Headers:
        case Stage::Trailers: {
            if (!readLine(&line)) return false;
            if (line.isEmpty()) {
                if (m_stage == Stage::Trailers) {
                    complete();
                    return false;
                }
                return headersEnded();
            }
            m_headerBytes += line.size();
            if (m_headerBytes > kMaxHeaderBytes || m_headers.size() >= kMaxHeaderCount) {
                failWith(ProtocolFailure, QStringLiteral("The server's answer has more headers than are read."));
                return false;
            }
            if (m_stage == Stage::Trailers) return true;  // trailers are not kept
            if ((line.startsWith(' ') || line.startsWith('\t')) && !m_headers.isEmpty()) {
                m_headers.last().second += ' ' + line.trimmed();  // a folded line continues the last value
                return true;
            }
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) {
                failWith(ProtocolFailure, QStringLiteral("The server sent a header that is not one."));
                return false;
            }
            m_headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
            return true;
        }
        case Stage::ChunkSize: {
            if (!readLine(&line)) return false;
            const qsizetype extension = line.indexOf(';');
            const QByteArray digits = (extension < 0 ? line : line.left(extension)).trimmed();
            bool ok = !digits.isEmpty() && digits.size() <= 15;  // under 2^60
            const qint64 size = ok ? digits.toLongLong(&ok, 16) : 0;
            if (!ok || size < 0) {
                failWith(ProtocolFailure, QStringLiteral("The server sent a chunk without a valid size."));
                return false;
            }
            m_remaining = size;
            m_stage = size == 0 ? Stage::Trailers : Stage::ChunkData;
            return true;
        }
        case Stage::ChunkData:
        case Stage::Body: {
            const qint64 most = m_framing == Framing::ToClose ? room() : std::min(room(), m_remaining);
            if (most <= 0) return false;
            const QByteArray bytes = m_socket->read(most);
            if (bytes.isEmpty()) return false;
            m_pending += bytes;
            m_received += bytes.size();
            if (m_framing != Framing::ToClose) m_remaining -= bytes.size();
            QPointer<PlainHttpReply> self(this);
            emit downloadProgress(m_received, m_length);
            if (!self || isFinished()) return false;
            emit readyRead();
            if (!self || isFinished()) return false;
            if (m_framing == Framing::ToClose || m_remaining > 0) return true;
            if (m_stage == Stage::ChunkData) {
                m_stage = Stage::ChunkEnd;
                return true;
            }
            complete();
            return false;
        }
        case Stage::ChunkEnd:
            if (!readLine(&line)) return false;
            if (!line.isEmpty()) {
                failWith(ProtocolFailure, QStringLiteral("The server sent a chunk longer than its size."));
                return false;
            }
            m_stage = Stage::ChunkSize;
            return true;
    }
    return false;
}

bool PlainHttpReply::headersEnded() {
    if (m_status < 200 && m_status != 101) {  // an interim answer: the real one follows
        m_status = 0;
        m_headers.clear();
        m_headerBytes = 0;
        m_stage = Stage::StatusLine;
        return true;
    }
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, m_status);
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, m_reason);
    QList<QPair<QByteArray, QByteArray>> combined;  // one value per name, as the manager keeps them
    for (const auto& [name, value] : m_headers) {
        const auto same = std::find_if(combined.begin(), combined.end(),
                                       [&](const auto& kept) { return kept.first.compare(name, Qt::CaseInsensitive) == 0; });
        if (same == combined.end()) combined.append({name, value});
        else same->second += (name.compare("set-cookie", Qt::CaseInsensitive) == 0 ? "\n" : ", ") + value;
    }
    for (const auto& [name, value] : combined) setRawHeader(name, value);

    const QByteArray location = rawHeader("Location");
    if (isRedirectStatus(m_status) && !location.isEmpty()) {
        redirect(url().resolved(QUrl::fromEncoded(location)));
        return false;
    }

    const QByteArray transferEncoding = rawHeader("Transfer-Encoding").toLower();
    const QByteArray contentLength = rawHeader("Content-Length");
    bool lengthOk = true;
    m_length = contentLength.isEmpty() ? -1 : contentLength.trimmed().toLongLong(&lengthOk);
    const bool bodiless = m_status == 204 || m_status == 304 || m_operation == QNetworkAccessManager::HeadOperation;
    if (transferEncoding.contains("chunked")) {
        m_framing = Framing::Chunked;
        m_length = -1;
    } else if (m_length >= 0 && lengthOk) {
        m_framing = Framing::Length;
        m_remaining = m_length;
    } else if (!contentLength.isEmpty() && !bodiless) {
        failWith(ProtocolFailure, QStringLiteral("The server sent a length that is not a number."));
        return false;
    } else {
        m_framing = Framing::ToClose;
    }

    QPointer<PlainHttpReply> self(this);
    emit metaDataChanged();
    if (!self || isFinished()) return false;
    if (bodiless || (m_framing == Framing::Length && m_remaining == 0)) {
        complete();
        return false;
    }
    m_stage = m_framing == Framing::Chunked ? Stage::ChunkSize : Stage::Body;
    return true;
}

void PlainHttpReply::redirect(const QUrl& target) {
    closeSocket();
    if (++m_redirects > kMaxRedirects) {
        failWith(TooManyRedirectsError, QStringLiteral("Too many redirects"));
        return;
    }
    m_redirectTarget = target;
    m_stage = Stage::Connecting;
    setAttribute(QNetworkRequest::RedirectionTargetAttribute, target);
    QPointer<PlainHttpReply> self(this);
    emit metaDataChanged();
    if (!self || isFinished()) return;
    emit redirected(target);
}

void PlainHttpReply::followRedirect() {
    if (isFinished() || m_redirectTarget.isEmpty()) return;
    const bool toGet =
        m_status == 303 || ((m_status == 301 || m_status == 302) && m_operation == QNetworkAccessManager::PostOperation);
    if (toGet) {
        m_operation = QNetworkAccessManager::GetOperation;
        m_body.clear();
        setOperation(m_operation);
    }
    setUrl(std::exchange(m_redirectTarget, {}));
    m_status = 0;
    m_reason.clear();
    m_headers.clear();
    m_headerBytes = 0;
    m_line.clear();
    m_length = -1;
    m_remaining = 0;
    m_peerClosed = false;
    QMetaObject::invokeMethod(this, &PlainHttpReply::connectToServer, Qt::QueuedConnection);
}

void PlainHttpReply::complete() {
    if (isFinished()) return;
    closeSocket();
    m_stage = Stage::Done;
    setFinished(true);
    emit finished();
}

void PlainHttpReply::failWith(NetworkError code, const QString& text) {
    if (isFinished()) return;
    closeSocket();
    m_stage = Stage::Done;
    setError(code, text);
    setFinished(true);
    QPointer<PlainHttpReply> self(this);
    emit errorOccurred(code);
    if (self) emit finished();
}

void PlainHttpReply::abort() {
    if (isFinished()) return;
    closeSocket();
    m_pending.clear();
    m_stage = Stage::Done;
    setError(OperationCanceledError, QStringLiteral("Operation canceled"));
    setFinished(true);
    QIODevice::close();
    QPointer<PlainHttpReply> self(this);
    emit errorOccurred(OperationCanceledError);
    if (self) emit finished();
}

void PlainHttpReply::closeSocket() {
    if (!m_socket) return;
    m_socket->disconnect(this);
    m_socket->abort();  // at once: nothing more is read, nor waited for
    m_socket->deleteLater();
    m_socket = nullptr;
}

void PlainHttpReply::setReadBufferSize(qint64 size) {
    QNetworkReply::setReadBufferSize(size);
    m_readBufferSize = size;
    queuePump();
}

void PlainHttpReply::queuePump() {
    if (m_pumpQueued || isFinished()) return;
    m_pumpQueued = true;
    QMetaObject::invokeMethod(this, &PlainHttpReply::pump, Qt::QueuedConnection);
}

qint64 PlainHttpReply::bytesAvailable() const { return QNetworkReply::bytesAvailable() + m_pending.size(); }

qint64 PlainHttpReply::readData(char* data, qint64 maxSize) {
    const qint64 taken = std::min<qint64>(maxSize, m_pending.size());
    if (taken <= 0) return isFinished() ? -1 : 0;
    const bool wasFull = room() == 0;
    std::memcpy(data, m_pending.constData(), static_cast<size_t>(taken));
    m_pending.remove(0, taken);
    if (wasFull) queuePump();  // the socket's bytes waited for room
    return taken;
}

bool reachedThroughProxy(const QNetworkAccessManager* manager, const QUrl& url) {
    QNetworkProxy proxy = manager ? manager->proxy() : QNetworkProxy(QNetworkProxy::DefaultProxy);
    if (proxy.type() == QNetworkProxy::DefaultProxy) {
        const QNetworkProxyQuery query(url);
        QNetworkProxyFactory* factory = manager ? manager->proxyFactory() : nullptr;
        const QList<QNetworkProxy> proxies = factory ? factory->queryProxy(query) : QNetworkProxyFactory::proxyForQuery(query);
        proxy = proxies.value(0, QNetworkProxy(QNetworkProxy::NoProxy));
    }
    return proxy.type() != QNetworkProxy::NoProxy && proxy.type() != QNetworkProxy::DefaultProxy;
}

}  // namespace platform::net
