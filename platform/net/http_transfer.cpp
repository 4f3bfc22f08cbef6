#include "platform/net/http_transfer.h"

#include "platform/net/form_encoding.h"
#include "platform/net/plain_http_reply.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QHostAddress>
#include <QStringDecoder>

#include <algorithm>
#include <atomic>
#include <climits>

namespace platform::net {

namespace {

// What a failed answer keeps of its body, for the caller's log.
constexpr qsizetype kFailedBodyKept = 64 * 1024;
// The most the reply buffers before it stops reading from the socket; a file
// body moves to disk in pieces of about this size.
constexpr qint64 kReadBufferSize = 1024 * 1024;

std::atomic<qint64> g_totalTimeLimitMs{10 * 60 * 1000};
std::atomic<qint64> g_answerSizeLimit{32 * 1024 * 1024};
std::atomic<qsizetype> g_jsonValueLimit{1000 * 1000};

bool successful(int status) { return status >= 200 && status <= 299; }

int timerInterval(std::chrono::milliseconds duration) {
    return static_cast<int>(std::clamp<qint64>(duration.count(), 0, INT_MAX));
}

QString decodeText(const QByteArray& body, const QByteArray& contentType) {
    std::optional<QStringConverter::Encoding> encoding;
    const qsizetype at = contentType.toLower().indexOf("charset=");
    if (at >= 0) {
        QByteArray name = contentType.mid(at + 8).split(';').first().trimmed();
        if (name.startsWith('"')) name = name.mid(1, name.size() - 2);
        encoding = QStringConverter::encodingForName(name.constData());
    }
    QStringDecoder decoder(encoding.value_or(QStringConverter::Utf8));
    return decoder.decode(body);
}

}  // namespace

HttpTransfer::HttpTransfer(QNetworkAccessManager* manager, const HttpRequest& request, const QUrl& url, const HeaderList& headers,
                           Done done, QObject* parent)
    : QObject(parent), m_manager(manager), m_request(request), m_url(url), m_done(std::move(done)) {
    m_networkRequest.setUrl(url);
    for (const auto& [name, value] : headers) m_networkRequest.setRawHeader(name, value);
    if (request.credentials) {
        const QByteArray pair = (request.credentials->user + u':' + request.credentials->password).toUtf8();
        m_networkRequest.setRawHeader("Authorization", "Basic " + pair.toBase64());
    }
    // Nothing is kept between requests: no cache, no cookies, no remembered
    // credentials, so one account's answer or session never reaches another's request.
    m_networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    m_networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    m_networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    m_networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    m_networkRequest.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    // Each redirect is looked at (onRedirected): the body and the credentials
    // never go to another origin.
    m_networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);

    if (request.maxBodySize) m_limit = *request.maxBodySize;
    else if (request.answerKind != AnswerKind::File) m_limit = defaultAnswerSizeLimit();
    m_idle.setSingleShot(true);
    m_idle.setInterval(timerInterval(request.timeout));
    connect(&m_idle, &QTimer::timeout, this, [this] { onTimeout(false); });
    m_total.setSingleShot(true);
    // A coarse timer may fire up to 5 % early: a limit in all is kept to the millisecond.
    m_total.setTimerType(Qt::PreciseTimer);
    m_total.setInterval(timerInterval(request.totalTimeLimit.value_or(defaultTotalTimeLimit())));
    connect(&m_total, &QTimer::timeout, this, [this] { onTimeout(true); });
}

HttpTransfer::~HttpTransfer() {
    // The completion, let go with the members below, may hold the last reference to
    // the client that owns this transfer: that client's end must not find it among its
    // children and delete it a second time.
    setParent(nullptr);
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

void HttpTransfer::start() {
    QNetworkRequest request = m_networkRequest;
    const bool post = m_request.method == HttpMethod::Post;
    if (post && request.header(QNetworkRequest::ContentTypeHeader).isNull())
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/x-www-form-urlencoded; charset=utf-8"));
    const QByteArray body = post ? formEncode(m_request.parameters) : QByteArray();
    // The manager's own plain-http replies decode a body without a length for as
    // long as the server sends, before anything is handed over; ours read no
    // further ahead than the read buffer. https keeps the manager (its socket is
    // buffered and bounded), as does an address reached through a proxy.
    if (m_url.scheme().compare(u"http", Qt::CaseInsensitive) == 0 && !reachedThroughProxy(m_manager, m_url))
        m_reply = new PlainHttpReply(request, post ? QNetworkAccessManager::PostOperation : QNetworkAccessManager::GetOperation,
                                     body, m_manager);
    else m_reply = post ? m_manager->post(request, body) : m_manager->get(request);
    m_reply->setReadBufferSize(kReadBufferSize);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &HttpTransfer::onMetaData);
    connect(m_reply, &QNetworkReply::readyRead, this, &HttpTransfer::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &HttpTransfer::onFinished);
    connect(m_reply, &QNetworkReply::redirected, this, &HttpTransfer::onRedirected);
    // What the reply holds counts, read by us or not yet: a body without a length
    // can pile up in the reply faster than its readyRead signals are handled.
    connect(m_reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
        if (m_ended || !m_localError.isNull() || m_limit < 0 || received <= m_limit) return;
        const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (successful(status)) tooLarge();
    });
    connect(m_reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64) {
        progressed(sent - m_uploaded);
        m_uploaded = sent;
    });
    m_idle.start();
    m_total.start();
}

void HttpTransfer::cancel() {
    m_ended = true;
    m_idle.stop();
    m_total.stop();
    if (m_file) m_file->cancel();
    m_file.reset();
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
}

// The headers of an answer (or of a redirect) are progress.
void HttpTransfer::onMetaData() {
    if (m_ended || !m_localError.isNull()) return;
    m_idle.start();
    m_sinceProgress = 0;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    bool announced = false;
    const qint64 length = m_reply->rawHeader("Content-Length").toLongLong(&announced);
    if (successful(status) && announced && m_limit >= 0 && length > m_limit) tooLarge();
}

void HttpTransfer::progressed(qint64 bytes) {
    m_sinceProgress += bytes;
    if (m_sinceProgress < kProgressBytes) return;
    m_sinceProgress = 0;
    m_idle.start();
}

void HttpTransfer::onReadyRead() {
    if (m_ended || !m_localError.isNull() || m_enoughOfFailure || !m_reply->isOpen()) return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray chunk = m_reply->readAll();
    m_received += chunk.size();
    progressed(chunk.size());
    if (!successful(status)) {
        m_buffer.append(chunk.left(kFailedBodyKept - m_buffer.size()));
        if (m_buffer.size() >= kFailedBodyKept && status) {
            // The status is the answer; the rest of an error page is not waited for.
            m_enoughOfFailure = true;
            m_reply->abort();  // finished() follows
        }
        return;
    }
    if (m_limit >= 0 && m_received > m_limit) {
        tooLarge();
        return;
    }
    if (m_request.answerKind != AnswerKind::File) {
        m_buffer.append(chunk);
        return;
    }
    if (!file().write(chunk)) fileFailed(m_file->error());
}

FileWriter& HttpTransfer::file() {
    if (!m_file) {
        m_file = std::make_unique<FileWriter>(m_request.filePath);
        m_file->open();  // a failure is kept in the writer and refuses every write
    }
    return *m_file;
}

// A body that cannot be written whole fails the request, the file's own reason
// (a full disk, say) kept under it for the caller.
void HttpTransfer::fileFailed(const Error& reason) {
    if (m_localError.isNull()) {
        m_localError = Error::make(kHttpErrorDomain, kHttpFileFailed, reason.localizedDescription());
        m_localError.userInfo().insert(Error::kUnderlyingErrorKey, QVariant::fromValue(reason));
    }
    fail(kHttpFileFailed, QString());
}

void HttpTransfer::onTimeout(bool total) {
    if (m_ended || !m_reply) return;
    m_timedOut = true;
    m_totalTimedOut = total;
    m_reply->abort();  // finished() follows
}

// Only the request's own origin is followed: a redirect elsewhere could take the
// credentials or the form body to another host, or over http to a remote one.
void HttpTransfer::onRedirected(const QUrl& target) {
    if (m_ended || !m_localError.isNull()) return;
    if (isSameOrigin(m_url, target)) {
        m_buffer.clear();  // the redirect's own body, if any, is not the answer's
        m_received = 0;
        emit m_reply->redirectAllowed();
        return;
    }
    fail(kHttpRefusedRedirect, QStringLiteral("The server redirected the request to %1, another address than the one asked; "
                                              "the redirect is not followed.")
                                   .arg(target.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)));
}

void HttpTransfer::tooLarge() {
    Error error = Error::make(kHttpErrorDomain, kHttpBadAnswer,
                              QStringLiteral("The answer is larger than %1 bytes; it is not read.").arg(m_limit));
    error.userInfo().insert(kSizeLimitKey, m_limit);
    m_buffer.clear();
    if (m_localError.isNull()) m_localError = error;
    if (m_reply) m_reply->abort();  // finished() follows
}

void HttpTransfer::fail(qint64 code, const QString& description) {
    if (m_localError.isNull()) m_localError = Error::make(kHttpErrorDomain, code, description);
    if (m_reply) m_reply->abort();  // finished() follows
}

void HttpTransfer::onFinished() {
    if (m_ended) return;
    m_idle.stop();
    m_total.stop();
    onReadyRead();  // whatever is left in the reply

    HttpResponse response;
    response.url = m_url;
    response.statusCode = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.headers = m_reply->rawHeaderPairs();
    response.bytesReceived = m_received;
    const QNetworkReply::NetworkError networkError = m_reply->error();
    const QString networkErrorText = m_reply->errorString();

    const auto error = [&](qint64 code, const QString& description) {
        QVariantMap info{{Error::kLocalizedDescriptionKey, description}, {kUrlKey, m_url.toString()}};
        if (response.statusCode) info.insert(kStatusCodeKey, response.statusCode);
        return Error(kHttpErrorDomain, code, info);
    };
    if (!m_localError.isNull()) {
        response.error = error(m_localError.code(), m_localError.localizedDescription());
        for (const QString& key : {kSizeLimitKey, Error::kUnderlyingErrorKey})
            if (m_localError.userInfo().contains(key)) response.error.userInfo().insert(key, m_localError.userInfo().value(key));
    } else if (m_totalTimedOut) {
        response.error = error(
            kHttpTimedOut,
            QStringLiteral("The request timed out: it took more than %1 s in all.").arg(double(m_total.interval()) / 1000.0));
    } else if (m_timedOut || networkError == QNetworkReply::TimeoutError) {
        response.error = error(kHttpTimedOut, QStringLiteral("The request timed out."));
    } else if (response.statusCode && !successful(response.statusCode)) {
        response.error =
            error(kHttpBadStatus, QStringLiteral("The server answered with the status %1.").arg(response.statusCode));
    } else if (networkError != QNetworkReply::NoError || !response.statusCode) {
        response.error = error(kHttpConnectionFailed, networkErrorText);
    } else if (truncated()) {
        response.error = error(kHttpConnectionFailed, QStringLiteral("The connection closed before the whole answer arrived."));
    }

    if (!response.error.isNull()) {
        if (m_file) m_file->cancel();
        response.body = m_buffer.left(kFailedBodyKept);
    } else {
        switch (m_request.answerKind) {
            case AnswerKind::File: {
                // An empty body still makes its (empty) file.
                if (file().commit()) {
                    response.filePath = m_request.filePath;
                    break;
                }
                response.error = error(kHttpFileFailed, m_file->error().localizedDescription());
                response.error.userInfo().insert(Error::kUnderlyingErrorKey, QVariant::fromValue(m_file->error()));
                break;
            }
            case AnswerKind::Json: {
                response.body = m_buffer;
                QString problem;
                bool tooMany = false;
                if (const auto json = parseJsonText(m_buffer, &problem, &tooMany)) response.json = *json;
                else
                    response.error = error(kHttpBadAnswer, tooMany ? QStringLiteral("The answer is not read: %1").arg(problem)
                                                                   : QStringLiteral("The answer is not JSON: %1").arg(problem));
                break;
            }
            case AnswerKind::Bytes:
                response.body = m_buffer;
                break;
            case AnswerKind::Text:
                response.text = decodeText(m_buffer, m_reply->rawHeader("Content-Type"));
                break;
        }
    }
    m_file.reset();
    m_buffer.clear();
    finish(std::move(response));
}

// The manager reports a body cut short of its announced length as a success;
// a report cut in half must not be taken for the whole report. (A compressed
// body is announced compressed and arrives inflated, so it is not compared.)
bool HttpTransfer::truncated() const {
    bool announced = false;
    const qint64 length = m_reply->rawHeader("Content-Length").toLongLong(&announced);
    const QByteArray encoding = m_reply->rawHeader("Content-Encoding").trimmed().toLower();
    return announced && (encoding.isEmpty() || encoding == "identity") && m_received < length;
}

void HttpTransfer::finish(HttpResponse response) {
    m_ended = true;
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    if (m_done) m_done(response);
}

bool isAnswerTooLarge(const Error& error) {
    return error.domain() == kHttpErrorDomain && error.code() == kHttpBadAnswer && error.userInfo().contains(kSizeLimitKey);
}

std::chrono::milliseconds defaultTotalTimeLimit() { return std::chrono::milliseconds(g_totalTimeLimitMs.load()); }

void setDefaultTotalTimeLimit(std::chrono::milliseconds limit) { g_totalTimeLimitMs.store(limit.count()); }

qint64 defaultAnswerSizeLimit() { return g_answerSizeLimit.load(); }

void setDefaultAnswerSizeLimit(qint64 bytes) { g_answerSizeLimit.store(bytes); }

qsizetype defaultJsonValueLimit() { return g_jsonValueLimit.load(); }

void setDefaultJsonValueLimit(qsizetype values) { g_jsonValueLimit.store(values); }

bool isSameOrigin(const QUrl& a, const QUrl& b) {
    const QString scheme = a.scheme().toLower();
    const int port = scheme == u"https" ? 443 : 80;
    return scheme == b.scheme().toLower() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(port) == b.port(port);
}

bool isLoopbackHost(const QString& host) {
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

bool acceptsSecureUrl(const QUrl& url, QString* problem) {
    const auto refuse = [&](const QString& why) {
        if (problem) *problem = why;
        return false;
    };
    if (!url.isValid() || url.host().isEmpty()) return refuse(QStringLiteral("The address %1 is not valid.").arg(url.toString()));
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    if (scheme != QLatin1String("http"))
        return refuse(QStringLiteral("The address %1 is neither https nor http.").arg(url.toString()));
    if (isLoopbackHost(url.host())) return true;
    return refuse(QStringLiteral("The http address %1 does not name a loopback host; use https.").arg(url.toString()));
}

qsizetype jsonValueCountBound(const QByteArray& text) {
    qsizetype count = 1;
    bool inString = false;
    for (const char *at = text.constData(), *end = at + text.size(); at < end; ++at) {
        const char c = *at;
        if (inString) {
            if (c == '\\') ++at;  // the escaped character cannot end the string
            else if (c == '"') inString = false;
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                break;
            case '{':
            case '[':
            case ',':
            case ':':
                ++count;
                break;
            default:
                break;
        }
    }
    return count;
}

// The text is read as the only element of an array, which QJsonDocument accepts
// whatever the element.
std::optional<QJsonValue> parseJsonText(const QByteArray& text, QString* problem, bool* tooManyValues) {
    if (tooManyValues) *tooManyValues = false;
    if (const qsizetype limit = defaultJsonValueLimit(); jsonValueCountBound(text) > limit) {
        if (problem) *problem = QStringLiteral("it holds more than %1 values").arg(limit);
        if (tooManyValues) *tooManyValues = true;
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson("[" + text + "]", &error);
    QString reason;
    std::optional<QJsonValue> value;
    if (error.error != QJsonParseError::NoError) reason = error.errorString();
    else if (document.array().size() != 1)
        reason = document.array().isEmpty() ? QStringLiteral("empty body") : QStringLiteral("more than one value");
    else value = document.array().first();
    if (problem) *problem = reason;
    return value;
}

QByteArray HttpResponse::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
}

}  // namespace platform::net
