#include "desktop/app/reopen_channel.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

namespace {
const QByteArray kReopen = QByteArrayLiteral("reopen\n");
}

QString ReopenChannel::channelName(const QString& dataFolder) {
    const QByteArray digest = QCryptographicHash::hash(dataFolder.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("tarvek-%1-%2").arg(::getuid()).arg(QString::fromLatin1(digest));
}

bool ReopenChannel::askRunningInstanceToReopen(const QString& name, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(kReopen);
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    // The running process answers once it has handled the request.
    return socket.waitForReadyRead(timeoutMs) && socket.readAll().startsWith("ok");
}

ReopenChannel::ReopenChannel(QObject* parent) : QObject(parent) {}

ReopenChannel::~ReopenChannel() = default;

bool ReopenChannel::listen(const QString& name, std::function<void()> reopen) {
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
