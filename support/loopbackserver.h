#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QSslConfiguration>
#include <QString>
#include <QTcpServer>
#include <QUrlQuery>

#include <functional>

// One request as the server read it off the wire.
struct RecordedRequest
{
    QByteArray method;
    QByteArray target; // as on the request line: path and query
    QMap<QByteArray, QByteArray> headers; // names lower-cased; repeated headers joined with ", "
    QByteArray body;

    QByteArray path() const;
    QUrlQuery query() const;
    QByteArray header(const QByteArray& name) const; // name in any case; empty when absent
};
Q_DECLARE_METATYPE(RecordedRequest)

// What the server answers to one request, faults included.
struct ScriptedReply
{
    enum Framing {
        ContentLength, // "Content-Length" header, connection kept alive
        CloseDelimited, // no length: the server ends the body by closing the connection
        Chunked, // "Transfer-Encoding: chunked"
    };
    enum Fault {
        None,
        StallAfterHeaders, // headers, then silence; the connection stays open
        DropMidBody, // half the body (or dropAtByte bytes), then the connection is closed
        Trickle, // the body one byte per trickleIntervalMs
        MalformedStatusLine, // a status line no HTTP client can read
        OversizedHeaders, // an extra header of oversizedHeaderBytes
        BrokenChunk, // a valid first chunk, then a chunk size that is not hexadecimal; the connection stays open
        CloseOnArrival, // nothing is written: the connection is closed as the request arrives, as a server
                        // dropping a kept-alive connection at that moment would
    };
    using BodySource = std::function<QByteArray(qint64 offset, qint64 maxBytes)>;

    int status = 200;
    QByteArray reason; // empty: the usual phrase for the status
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // When set, the body is streamedLength bytes asked from this source piece by piece as the
    // socket drains, so that a large file is never held whole; body is then ignored.
    BodySource streamedBody;
    qint64 streamedLength = 0;
    Framing framing = ContentLength;
    int delayMs = 0; // before the status line
    Fault fault = None;
    int trickleIntervalMs = 20;
    int oversizedHeaderBytes = 1 << 20;
    // >= 0: the Content-Length announced instead of the real size. The connection is closed
    // after such a reply because its framing can no longer be trusted.
    qint64 announcedLength = -1;
    // >= 0: where DropMidBody cuts the body instead of its middle.
    qint64 dropAtByte = -1;
    // A 200 reply answers a single-range request ("Range: bytes=N-" or "bytes=N-M") with 206 and
    // the asked part, or 416 past the end, unless If-Range names another ETag or date. False: the
    // Range header is ignored, as a server without range support does.
    bool honoursRange = true;

    static ScriptedReply text(int status, const QByteArray& body,
                              const QByteArray& contentType = QByteArrayLiteral("text/plain"));
    static ScriptedReply redirect(const QByteArray& location, int status = 302);
    static ScriptedReply streamed(qint64 length, BodySource source);
    // The file's contents, read in pieces while sending, with an ETag of its size and modification
    // time; 404 when it cannot be opened.
    static ScriptedReply file(const QString& path);

    void addHeader(const QByteArray& name, const QByteArray& value);
    QByteArray header(const QByteArray& name) const; // name in any case; empty when absent
    // This reply as the answer to request: the part a Range header asks for (see honoursRange).
    ScriptedReply forRequest(const RecordedRequest& request) const;
    qint64 bodyLength() const;
    QByteArray bodyPiece(qint64 offset, qint64 maxBytes) const;
};

// Accepts connections as QTcpServer does, or, once given a certificate and key, as TLS
// connections whose handshake starts at once.
class LoopbackTcpServer : public QTcpServer
{
public:
    using QTcpServer::QTcpServer;

    void useTls(const QSslConfiguration& configuration);
    bool usesTls() const { return tls; }

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    QSslConfiguration tlsConfiguration;
    bool tls = false;
};

// An HTTP/1.1 server on 127.0.0.1 and a free port, serving scripted replies and recording every
// request. Several connections at once, keep-alive, and request bodies by Content-Length; https
// instead of http after useTls().
class LoopbackServer : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<ScriptedReply(const RecordedRequest&)>;

    explicit LoopbackServer(QObject* parent = nullptr);

    // Serve https with this certificate (PEM) and its private key (PEM); call before listen().
    // False when either cannot be read.
    bool useTls(const QByteArray& certificatePem, const QByteArray& privateKeyPem);

    // A free port unless one is given.
    bool listen(quint16 port = 0);
    QString errorString() const;
    quint16 port() const;
    QString baseUrl() const; // "http://127.0.0.1:PORT", or https after useTls()
    QString hostAndPort() const; // "127.0.0.1:PORT"
    QString url(const QString& target) const; // baseUrl() + target

    // A reply is chosen by the request's path (query left out): a fixed reply or a handler set
    // for that path, else the default handler, else the default reply (404 unless set).
    void setReply(const QByteArray& path, const ScriptedReply& reply);
    void setHandler(const QByteArray& path, Handler handler);
    void setDefaultReply(const ScriptedReply& reply);
    void setDefaultHandler(Handler handler);

    QList<RecordedRequest> requests() const;
    QList<RecordedRequest> requestsTo(const QByteArray& path) const;
    void clearRequests();

    // A URL on 127.0.0.1 whose port nobody listens on, for refused connections.
    static QString unreachableBaseUrl();

signals:
    void requestReceived(const RecordedRequest& request);

private:
    friend class LoopbackConnection;
    ScriptedReply answer(const RecordedRequest& request);
    void acceptConnections();

    LoopbackTcpServer tcpServer;
    QMap<QByteArray, Handler> handlers;
    Handler defaultHandler;
    ScriptedReply defaultReply = ScriptedReply::text(404, QByteArrayLiteral("Not Found"));
    QList<RecordedRequest> recorded;
};
