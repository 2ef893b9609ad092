#pragma once

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

// Accepts connections on a fixed port of 127.0.0.1 and pipes each one, byte for byte, to another
// port on the same host. The loopback HTTP server only listens on a port of its own choosing,
// while the wizard is built for a fixed shop address, so the shop sits behind this relay.
class PortRelay : public QObject
{
    Q_OBJECT

public:
    explicit PortRelay(QObject* parent = nullptr);

    bool listen(quint16 port, quint16 targetPort);
    QString errorString() const;

private:
    void acceptConnections();

    QTcpServer tcpServer;
    quint16 targetPort = 0;
};
