#include "rawreplyproxy.h"

#include <QHostAddress>
#include <QTcpSocket>

RawReplyProxy::RawReplyProxy(QObject* parent)
    : QObject(parent)
{
    connect(&server, &QTcpServer::newConnection, this, &RawReplyProxy::acceptConnections);
}

bool RawReplyProxy::listen()
{
    return server.listen(QHostAddress::LocalHost, 0);
}

quint16 RawReplyProxy::port() const
{
    return server.serverPort();
}

void RawReplyProxy::arm(const QByteArray& rawReply)
{
    raw = rawReply;
    armed = true;
    requests = 0;
}

int RawReplyProxy::requestCount() const
{
    return requests;
}

void RawReplyProxy::acceptConnections()
{
    while (QTcpSocket* socket = server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            if (socket->property("answered").toBool()) {
                socket->readAll();
                return;
            }
            QByteArray head = socket->property("head").toByteArray() + socket->readAll();
            if (!head.contains("\r\n\r\n")) {
                socket->setProperty("head", head);
                return;
            }
            socket->setProperty("answered", true);
            ++requests;
            if (head.startsWith("CONNECT ")) {
                socket->write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            } else if (armed) {
                armed = false;
                socket->write(raw);
            } else {
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
            }
            socket->disconnectFromHost();
        });
    }
}
