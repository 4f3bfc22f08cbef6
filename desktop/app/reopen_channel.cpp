#include "desktop/app/reopen_channel.h"

#include "common/framework/utilities/files/temporary_folder.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QtDebug>

#include <sys/socket.h>
#include <unistd.h>

namespace {

const QByteArray kReopen = QByteArrayLiteral("reopen\n");

// The user at the other end of a connected local socket; -1 when unknown.
qint64 peerUser(const QLocalSocket& socket) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    const qintptr descriptor = socket.socketDescriptor();
    if (descriptor < 0 || ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return -1;
    return qint64(credentials.uid);
}

bool peerIsThisUser(const QLocalSocket& socket) { return peerUser(socket) == qint64(::geteuid()); }

}  // namespace

QString ReopenChannel::channelName(const QString& dataFolder) {
    platform::Error error;
    const QString folder = sharedTemporaryDirectory(QCoreApplication::applicationName(), &error);
    if (folder.isEmpty()) {
        qWarning("No private folder for the channel between starts of Tarvek: %s", qPrintable(error.debugString()));
        return QString();
    }
    const QByteArray digest = QCryptographicHash::hash(dataFolder.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return folder + QStringLiteral("/reopen-") + QString::fromLatin1(digest);
}

bool ReopenChannel::askRunningInstanceToReopen(const QString& name, int timeoutMs) {
    if (name.isEmpty()) return false;
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(timeoutMs)) return false;
    // Whoever answers must be this user's own process: another user's could make
    // this start end without a window.
    if (!peerIsThisUser(socket)) {
        qWarning("The channel %s is held by another user (%lld); it is not asked for a window", qPrintable(name),
                 static_cast<long long>(peerUser(socket)));
        return false;
    }
    socket.write(kReopen);
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    // The running process answers once it has handled the request.
    return socket.waitForReadyRead(timeoutMs) && socket.readAll().startsWith("ok");
}

ReopenChannel::ReopenChannel(QObject* parent) : QObject(parent) {}

ReopenChannel::~ReopenChannel() = default;

bool ReopenChannel::listen(const QString& name, std::function<void()> reopen) {
    if (name.isEmpty()) return false;
    m_reopen = std::move(reopen);
    m_server = new QLocalServer(this);
    // Only this user may connect.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(name)) {
        // A socket file left by a process that was killed: nobody answers on it.
        QLocalSocket probe;
        probe.connectToServer(name);
        if (probe.waitForConnected(200)) return false;
        QLocalServer::removeServer(name);
        if (!m_server->listen(name)) return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            // The socket's mode already keeps others out; a peer that got in anyway
            // is dropped before anything it sends is read.
            if (!peerIsThisUser(*socket)) {
                qWarning("A process of another user (%lld) reached the channel between starts; it is ignored",
                         static_cast<long long>(peerUser(*socket)));
                socket->abort();
                socket->deleteLater();
                continue;
            }
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->readAll().startsWith(kReopen.trimmed())) return;
                if (m_reopen) m_reopen();
                socket->write("ok\n");
                socket->flush();
            });
        }
    });
    return true;
}
