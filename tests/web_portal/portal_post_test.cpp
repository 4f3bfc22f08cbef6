// The driver's direct requests read an answer no further than its size limit,
// however fast the server sends and however slow the reader is.
#include "common/web_portal/portal_post.h"

#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

namespace {

// Serves one connection: an answer with no length (read to the close) of up to
// `offered` bytes, counting what the connection took. Its writes wait at most a
// second; one that waited that long without taking a byte marks it stalled: the
// reader stopped taking bytes.
class UnframedAnswerServer {
public:
    explicit UnframedAnswerServer(qint64 offered) : m_offered(offered) {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        const int small = 64 * 1024;
        ::setsockopt(m_listener, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(m_listener, 1) == 0 &&
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~UnframedAnswerServer() {
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    quint16 port() const { return m_port; }
    qint64 sent() const { return m_sent; }
    bool stalled() const { return m_stalled; }
    bool ended() const { return m_ended; }

private:
    void serve() {
        const int connection = ::accept(m_listener, nullptr, nullptr);
        if (connection < 0) {
            m_ended = true;
            return;
        }
        const timeval second{1, 0};
        ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &second, sizeof second);
        QByteArray request;
        char buffer[4096];
        while (!request.contains("\r\n\r\n")) {
            const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            request.append(buffer, n);
        }
        const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n";
        ::send(connection, head.constData(), head.size(), MSG_NOSIGNAL);
        const QByteArray block(64 * 1024, 'x');
        while (m_sent < m_offered) {
            const ssize_t n =
                ::send(connection, block.constData(), std::min<qint64>(block.size(), m_offered - m_sent), MSG_NOSIGNAL);
            if (n > 0) m_sent += n;
            else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) m_stalled = true;
            else if (n < 0 && errno == EINTR) continue;
            else break;  // the reader closed
        }
        ::close(connection);
        m_ended = true;
    }

    qint64 m_offered;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<qint64> m_sent{0};
    std::atomic<bool> m_stalled{false};
    std::atomic<bool> m_ended{false};
    std::thread m_thread;
};

// Sends a request for the server's answer on a thread of its own, as the driver
// does. Once the body has begun, the reading thread is held until the server is
// stalled or has sent `holdUntilSent` bytes: a reader that lets the bytes pile up
// while its thread is busy lets the server go on.
PortalResponse sendHeld(UnframedAnswerServer& server, qint64 limit, qint64 holdUntilSent) {
    PortalResponse response;
    QThread* thread = QThread::create([&] {
        // Once the server has begun the body, the thread is held.
        QTimer hold;
        QObject::connect(&hold, &QTimer::timeout, [&] {
            if (server.sent() == 0 && !server.ended()) return;
            hold.stop();
            while (!server.stalled() && !server.ended() && server.sent() < holdUntilSent)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        hold.start(1);
        PortalRequest request;
        request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/report").arg(server.port()));
        request.body = "a=1";
        request.maxBodySize = limit;
        request.timeout = std::chrono::minutes(5);
        response = portal_post::send(request, nullptr);
    });
    thread->start();
    thread->wait();
    delete thread;
    return response;
}

TEST(PortalPost, AnAnswerWithoutALengthIsReadNoFurtherThanItsLimit) {
    constexpr qint64 kLimit = 1 << 20;
    constexpr qint64 kOffered = qint64(256) << 20;
    // Far past what a reader that stops at its limit lets the kernel's buffers take.
    constexpr qint64 kPastAnyBuffer = qint64(96) << 20;
    UnframedAnswerServer server(kOffered);
    ASSERT_NE(server.port(), 0);
    const PortalResponse response = sendHeld(server, kLimit, kPastAnyBuffer);
    EXPECT_EQ(response.error.code(), kAnswerTooLargeCode) << response.error.debugString().toStdString();
    EXPECT_TRUE(response.body.isEmpty());
    EXPECT_LT(server.sent(), kPastAnyBuffer / 2) << "bytes sent " << server.sent();
}

TEST(PortalPost, AnAnswerWithoutALengthOfExactlyTheLimitIsTakenWhole) {
    constexpr qint64 kLimit = 3 << 20;
    UnframedAnswerServer server(kLimit);
    ASSERT_NE(server.port(), 0);
    const PortalResponse response = sendHeld(server, kLimit, kLimit);
    EXPECT_FALSE(response.error) << response.error.debugString().toStdString();
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.body.size(), kLimit);
    EXPECT_EQ(response.mimeType, QStringLiteral("text/plain"));
}

}  // namespace
