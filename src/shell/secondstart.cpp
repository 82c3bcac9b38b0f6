/*
 * Connects a second start on a folder to the instance already running there: both sides derive one
 * abstract socket name from the user and folder, the running side emits showRequested on the line
 * it expects, and the other side connects, checks the peer's uid and sends that line.
 */
#include "shell/secondstart.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace shell {

namespace {

constexpr QByteArrayView kShow = "show\n";
constexpr int kConnectMs = 1000;

// SO_PEERCRED gives the connected peer's credentials; a failed query counts as a stranger, as does
// any uid other than this process's real uid.
bool peerIsThisUser(const QLocalSocket &socket)
{
    struct ucred peer = {};
    socklen_t size = sizeof peer;
    return ::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) ==
               0 &&
           peer.uid == ::getuid();
}

} // namespace

QString instanceServerName(const QString &applicationFolder)
{
    const QFileInfo folder(applicationFolder);
    // A path that cannot be resolved, such as a missing folder, falls back to the absolute path,
    // so a name is still produced.
    QString path = folder.canonicalFilePath();
    if (path.isEmpty())
        path = folder.absoluteFilePath();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArray::number(::getuid()));
    // The NUL separator keeps the uid's digits from merging with the path bytes that follow.
    hash.addData(QByteArrayView("\0", 1));
    hash.addData(QFile::encodeName(path));
    return u"velmora-"_s + QString::fromLatin1(hash.result().toHex().left(32));
}

InstanceServer::InstanceServer(QObject *parent) : QObject(parent), m_server(new QLocalServer(this))
{
    m_server->setSocketOptions(QLocalServer::AbstractNamespaceOption);
    connect(m_server, &QLocalServer::newConnection, this, &InstanceServer::accept);
}

bool InstanceServer::listen(const QString &applicationFolder)
{
    return m_server->listen(instanceServerName(applicationFolder));
}

void InstanceServer::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(*socket)) {
            socket->abort();
            continue;
        }
        const auto readRequest = [this, socket] {
            // One short line is all a second start sends; anything else ends the talk.
            if (socket->bytesAvailable() < kShow.size())
                return;
            const QByteArray line = socket->read(kShow.size());
            // The socket is aborted once five bytes have arrived, whether they match or not, so a
            // connection makes at most one request.
            socket->abort();
            if (line == kShow)
                Q_EMIT showRequested();
        };
        connect(socket, &QLocalSocket::readyRead, this, readRequest);
        // The line may have come with the connection, before readyRead was connected.
        QTimer::singleShot(0, socket, readRequest);
    }
}

bool askRunningToShow(const QString &applicationFolder)
{
    QLocalSocket socket;
    socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    socket.connectToServer(instanceServerName(applicationFolder));
    if (!socket.waitForConnected(kConnectMs) || !peerIsThisUser(socket))
        return false;
    // A short write, or one not flushed within a second, counts as failure.
    if (socket.write(kShow.data(), kShow.size()) != kShow.size() ||
        !socket.waitForBytesWritten(kConnectMs))
        return false;
    socket.disconnectFromServer();
    return true;
}

} // namespace shell
