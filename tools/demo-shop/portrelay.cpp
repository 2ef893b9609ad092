#include "portrelay.h"

#include <QTcpSocket>

namespace {

// Reading stops while this much waits to be sent on the other side, so that a large download
// is not held whole in memory.
constexpr qint64 maxQueuedBytes = 256 * 1024;

void pump(QTcpSocket* from, QTcpSocket* to)
{
    if (to->state() != QAbstractSocket::ConnectedState)
        return;
    while (from->bytesAvailable() > 0 && to->bytesToWrite() < maxQueuedBytes)
        to->write(from->read(maxQueuedBytes));
    // A side that has gone and whose last bytes are passed on closes the other side as well;
    // disconnectFromHost still sends what waits in the buffer.
    if (from->state() == QAbstractSocket::UnconnectedState && from->bytesAvailable() == 0)
        to->disconnectFromHost();
}

void pipe(QTcpSocket* from, QTcpSocket* to)
{
    QObject::connect(from, &QTcpSocket::readyRead, to, [from, to] { pump(from, to); });
    QObject::connect(to, &QTcpSocket::bytesWritten, from, [from, to] { pump(from, to); });
    QObject::connect(from, &QTcpSocket::disconnected, to, [from, to] { pump(from, to); });
}

} // namespace

PortRelay::PortRelay(QObject* parent)
    : QObject(parent)
{
    connect(&tcpServer, &QTcpServer::newConnection, this, &PortRelay::acceptConnections);
}

bool PortRelay::listen(quint16 port, quint16 targetPort)
{
    this->targetPort = targetPort;
    return tcpServer.listen(QHostAddress::LocalHost, port);
}

QString PortRelay::errorString() const
{
    return tcpServer.errorString();
}

void PortRelay::acceptConnections()
{
    while (QTcpSocket* client = tcpServer.nextPendingConnection()) {
        auto* upstream = new QTcpSocket(client);
        pipe(client, upstream);
        pipe(upstream, client);
        // Bytes the client sent before the upstream connection was up wait in its buffer until now.
        connect(upstream, &QTcpSocket::connected, client, [client, upstream] { pump(client, upstream); });
        connect(upstream, &QTcpSocket::errorOccurred, client, [client] { client->disconnectFromHost(); });
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        upstream->connectToHost(QHostAddress::LocalHost, targetPort);
    }
}
