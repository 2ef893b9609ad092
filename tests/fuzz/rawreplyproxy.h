#pragma once

#include <QByteArray>
#include <QObject>
#include <QTcpServer>

// A loopback HTTP proxy that answers the first request after arm() with raw bytes, as they are,
// and closes the connection; any later request (a followed redirect) gets a short fixed reply and
// a CONNECT is refused. Set as the application's proxy, it keeps every request the fuzzed reply
// provokes on this machine, whatever host a redirect names.
class RawReplyProxy : public QObject
{
    Q_OBJECT

public:
    explicit RawReplyProxy(QObject* parent = nullptr);

    bool listen();
    quint16 port() const;
    void arm(const QByteArray& rawReply);
    int requestCount() const;

private:
    void acceptConnections();

    QTcpServer server;
    QByteArray raw;
    bool armed = false;
    int requests = 0;
};
