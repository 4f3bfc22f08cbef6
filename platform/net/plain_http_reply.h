#pragma once
// An answer over plain http read from a socket of our own, for addresses reached
// without a proxy.
//
// The manager's own http replies decode a chunked body (or one read to the close)
// for as long as their socket has bytes, before anything is handed over, so what
// they hold grows with whatever a server sends however early the reader stops.
// This reply reads at most its read buffer size ahead of its reader: past that it
// stops taking bytes from the socket (whose own buffer holds a megabyte), and the
// server's writes wait in the kernel. Aborted, it closes the connection at once.
//
// It speaks HTTP/1.1, one request per connection: the request line and headers as
// the manager sends them (no compression is asked for; a body is handed over as it
// arrives), a Content-Length, chunked or read-to-the-close body, 1xx answers
// skipped. Redirects are announced with redirected() and followed only once the
// owner emits redirectAllowed(), as the manager's user-verified policy does; a
// 303, or a 301/302 after a POST, is followed with a GET.
// Made by HttpTransfer; lives on its thread.

#include <QNetworkAccessManager>
#include <QNetworkReply>

class QTcpSocket;

namespace platform::net {

class PlainHttpReply : public QNetworkReply {
    Q_OBJECT

public:
    // The request goes out from the event loop, once the caller has connected.
    PlainHttpReply(const QNetworkRequest& request, QNetworkAccessManager::Operation operation, const QByteArray& body,
                   QObject* parent = nullptr);
    ~PlainHttpReply() override;

    void abort() override;
    void setReadBufferSize(qint64 size) override;
    qint64 bytesAvailable() const override;
    bool isSequential() const override { return true; }

    // Limits of what a server may send before its body.
    static constexpr qsizetype kMaxLineLength = 64 * 1024;
    static constexpr qsizetype kMaxHeaderBytes = 256 * 1024;
    static constexpr int kMaxHeaderCount = 256;
    static constexpr int kMaxRedirects = 50;  // the manager's own default

protected:
    qint64 readData(char* data, qint64 maxSize) override;

private:
    enum class Stage { Connecting, StatusLine, Headers, Body, ChunkSize, ChunkData, ChunkEnd, Trailers, Done };
    enum class Framing { Length, Chunked, ToClose };

    void connectToServer();
    QByteArray requestBytes();
    // Takes what the socket holds, as far as the reader leaves room.
    void pump();
    void queuePump();
    void onSocketError();
    // One step over what the socket holds; false when nothing more can be taken now.
    bool step();
    // A whole line without its line break; false while it is not all there (or too long: failed).
    bool readLine(QByteArray* line);
    bool headersEnded();
    void redirect(const QUrl& target);
    void followRedirect();
    void complete();
    void failWith(NetworkError code, const QString& text);
    void closeSocket();
    qint64 room() const;

    QNetworkAccessManager::Operation m_operation;
    QByteArray m_body;  // of the request
    QUrl m_redirectTarget;
    int m_redirects = 0;
    QTcpSocket* m_socket = nullptr;
    qint64 m_headLength = 0;  // of the request, before its body
    qint64 m_written = 0;
    bool m_peerClosed = false;
    bool m_pumpQueued = false;
    QByteArray m_line;  // a line not yet whole
    Stage m_stage = Stage::Connecting;
    Framing m_framing = Framing::ToClose;
    int m_status = 0;
    QByteArray m_reason;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    qsizetype m_headerBytes = 0;
    qint64 m_remaining = 0;  // of a Content-Length body or of the current chunk
    qint64 m_length = -1;  // announced; -1 when not
    qint64 m_received = 0;  // of the body, handed over or not
    QByteArray m_pending;  // the body read from the socket, not yet read by the owner
    qint64 m_readBufferSize = 0;
};

// True when the manager would send a request to the address through a proxy.
bool reachedThroughProxy(const QNetworkAccessManager* manager, const QUrl& url);

}  // namespace platform::net
