#include "loopbackserver.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSharedPointer>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

namespace {

const QByteArray kCrlf = QByteArrayLiteral("\r\n");
// Body pieces are written while less than this waits in the socket, so a large reply never sits
// whole in the socket's buffer.
constexpr qint64 kPieceBytes = 64 * 1024;
constexpr qint64 kMaxQueuedBytes = 4 * kPieceBytes;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 416:
        return "Range Not Satisfiable";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

} // namespace

QByteArray RecordedRequest::path() const
{
    const int question = target.indexOf('?');
    return question < 0 ? target : target.left(question);
}

QUrlQuery RecordedRequest::query() const
{
    const int question = target.indexOf('?');
    return question < 0 ? QUrlQuery() : QUrlQuery(QString::fromLatin1(target.mid(question + 1)));
}

QByteArray RecordedRequest::header(const QByteArray& name) const
{
    return headers.value(name.toLower());
}

ScriptedReply ScriptedReply::text(int status, const QByteArray& body, const QByteArray& contentType)
{
    ScriptedReply reply;
    reply.status = status;
    reply.body = body;
    reply.addHeader("Content-Type", contentType);
    return reply;
}

ScriptedReply ScriptedReply::redirect(const QByteArray& location, int status)
{
    ScriptedReply reply;
    reply.status = status;
    reply.addHeader("Location", location);
    return reply;
}

ScriptedReply ScriptedReply::streamed(qint64 length, BodySource source)
{
    ScriptedReply reply;
    reply.streamedLength = length;
    reply.streamedBody = std::move(source);
    reply.addHeader("Content-Type", "application/octet-stream");
    return reply;
}

ScriptedReply ScriptedReply::file(const QString& path)
{
    auto file = QSharedPointer<QFile>::create(path);
    if (!file->open(QIODevice::ReadOnly))
        return text(404, "Not Found");
    ScriptedReply reply = streamed(file->size(), [file](qint64 offset, qint64 maxBytes) {
        file->seek(offset);
        return file->read(maxBytes);
    });
    const QFileInfo info(path);
    reply.addHeader("ETag",
                    '"' + QByteArray::number(info.size(), 16) + '-'
                        + QByteArray::number(info.lastModified().toMSecsSinceEpoch(), 16) + '"');
    return reply;
}

void ScriptedReply::addHeader(const QByteArray& name, const QByteArray& value)
{
    headers.append(qMakePair(name, value));
}

QByteArray ScriptedReply::header(const QByteArray& name) const
{
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}

ScriptedReply ScriptedReply::forRequest(const RecordedRequest& request) const
{
    const QByteArray range = request.header("Range");
    if (range.isEmpty() || status != 200 || !honoursRange)
        return *this;
    const QByteArray ifRange = request.header("If-Range");
    if (!ifRange.isEmpty() && ifRange != header("ETag") && ifRange != header("Last-Modified"))
        return *this;
    static const QRegularExpression singleRange(QStringLiteral("^bytes=(\\d{1,18})-(\\d{0,18})$"));
    const QRegularExpressionMatch match = singleRange.match(QString::fromLatin1(range.trimmed()));
    // Several ranges or a suffix range: answered whole, as the standard allows.
    if (!match.hasMatch())
        return *this;
    const qint64 length = bodyLength();
    const qint64 first = match.captured(1).toLongLong();
    if (first >= length) {
        ScriptedReply refusal = text(416, QByteArray());
        refusal.addHeader("Content-Range", "bytes */" + QByteArray::number(length));
        return refusal;
    }
    const qint64 last = match.captured(2).isEmpty() ? length - 1 : qMin(match.captured(2).toLongLong(), length - 1);
    if (last < first)
        return *this;

    ScriptedReply part = *this;
    part.status = 206;
    part.addHeader("Content-Range",
                   "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/'
                       + QByteArray::number(length));
    const ScriptedReply whole = *this;
    part.streamedBody
        = [whole, first](qint64 offset, qint64 maxBytes) { return whole.bodyPiece(first + offset, maxBytes); };
    part.streamedLength = last - first + 1;
    return part;
}

qint64 ScriptedReply::bodyLength() const
{
    return streamedBody ? streamedLength : body.size();
}

QByteArray ScriptedReply::bodyPiece(qint64 offset, qint64 maxBytes) const
{
    const qint64 bytes = qMin(maxBytes, bodyLength() - offset);
    if (bytes <= 0)
        return {};
    return streamedBody ? streamedBody(offset, bytes) : body.mid(int(offset), int(bytes));
}

// One accepted connection: reads requests one after another and writes each reply before it
// reads the next, as HTTP/1.1 without pipelining expects.
class LoopbackConnection : public QObject
{
public:
    LoopbackConnection(LoopbackServer* server, QTcpSocket* socket)
        : QObject(server)
        , server(server)
        , socket(socket)
    {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, &LoopbackConnection::readRequests);
        connect(socket, &QTcpSocket::bytesWritten, this, [this] {
            if (reply.fault != ScriptedReply::Trickle)
                writeBody();
        });
        connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        connect(&trickleTimer, &QTimer::timeout, this, &LoopbackConnection::writeBody);
    }

private:
    void readRequests()
    {
        inbox += socket->readAll();
        while (!replying && socket->state() == QAbstractSocket::ConnectedState) {
            const int headEnd = inbox.indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            RecordedRequest request;
            const QList<QByteArray> lines = inbox.left(headEnd).split('\n');
            const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
            if (requestLine.size() != 3) {
                inbox.clear();
                headOnly = false;
                startReply(ScriptedReply::text(400, "Bad Request"), true);
                return;
            }
            request.method = requestLine.at(0);
            request.target = requestLine.at(1);
            for (int i = 1; i < lines.size(); ++i) {
                const int colon = lines.at(i).indexOf(':');
                if (colon <= 0)
                    continue;
                const QByteArray name = lines.at(i).left(colon).trimmed().toLower();
                const QByteArray value = lines.at(i).mid(colon + 1).trimmed();
                request.headers[name] = request.headers.contains(name) ? request.headers[name] + ", " + value : value;
            }
            const int bodyLength = request.header("Content-Length").toInt();
            if (inbox.size() < headEnd + 4 + bodyLength)
                return;
            request.body = inbox.mid(headEnd + 4, bodyLength);
            inbox.remove(0, headEnd + 4 + bodyLength);

            server->recorded.append(request);
            emit server->requestReceived(request);
            const bool clientCloses = request.header("Connection").toLower() == "close";
            headOnly = request.method == "HEAD";
            startReply(server->answer(request), clientCloses);
        }
    }

    void startReply(const ScriptedReply& scripted, bool clientCloses)
    {
        if (scripted.fault == ScriptedReply::CloseOnArrival) {
            socket->disconnectFromHost();
            return;
        }
        replying = true;
        reply = scripted;
        // A broken chunk only makes sense in a chunked body, whatever framing was asked for.
        if (reply.fault == ScriptedReply::BrokenChunk)
            reply.framing = ScriptedReply::Chunked;
        offset = 0;
        closeAfter = clientCloses || reply.framing == ScriptedReply::CloseDelimited
            || reply.fault != ScriptedReply::None || reply.announcedLength >= 0;
        if (reply.fault == ScriptedReply::DropMidBody)
            dropAt = reply.dropAtByte >= 0 ? qMin(reply.dropAtByte, reply.bodyLength()) : reply.bodyLength() / 2;
        else
            dropAt = -1;
        if (reply.delayMs > 0)
            QTimer::singleShot(reply.delayMs, this, &LoopbackConnection::writeHead);
        else
            writeHead();
    }

    void writeHead()
    {
        QByteArray head = reply.fault == ScriptedReply::MalformedStatusLine
            ? QByteArrayLiteral("HTTP/1.1 two hundred\r\n")
            : "HTTP/1.1 " + QByteArray::number(reply.status) + ' '
                + (reply.reason.isEmpty() ? reasonPhrase(reply.status) : reply.reason) + kCrlf;
        for (const auto& header : qAsConst(reply.headers))
            head += header.first + ": " + header.second + kCrlf;
        if (reply.framing == ScriptedReply::ContentLength) {
            const qint64 announced = reply.announcedLength >= 0 ? reply.announcedLength : reply.bodyLength();
            head += "Content-Length: " + QByteArray::number(announced) + kCrlf;
        } else if (reply.framing == ScriptedReply::Chunked) {
            head += "Transfer-Encoding: chunked\r\n";
        }
        if (reply.fault == ScriptedReply::OversizedHeaders)
            head += "X-Padding: " + QByteArray(reply.oversizedHeaderBytes, 'p') + kCrlf;
        if (closeAfter)
            head += "Connection: close\r\n";
        socket->write(head + kCrlf);

        if (headOnly || reply.status == 204 || reply.status == 304) {
            finishReply();
        } else if (reply.fault == ScriptedReply::BrokenChunk) {
            socket->write(framed(reply.bodyPiece(0, reply.bodyLength())) + "zz\r\n");
        } else if (reply.fault == ScriptedReply::Trickle) {
            trickleTimer.start(reply.trickleIntervalMs);
        } else if (reply.fault != ScriptedReply::StallAfterHeaders) {
            writeBody();
        }
    }

    // Called whenever the socket has drained some bytes (and by the trickle timer).
    void writeBody()
    {
        if (!replying || socket->state() != QAbstractSocket::ConnectedState)
            return;
        const bool trickle = reply.fault == ScriptedReply::Trickle;
        if (reply.fault == ScriptedReply::StallAfterHeaders || reply.fault == ScriptedReply::BrokenChunk)
            return;
        const qint64 end = dropAt >= 0 ? dropAt : reply.bodyLength();
        while (offset < end && socket->bytesToWrite() < kMaxQueuedBytes) {
            const QByteArray piece = reply.bodyPiece(offset, qMin(trickle ? 1 : kPieceBytes, end - offset));
            if (piece.isEmpty())
                break;
            offset += piece.size();
            socket->write(framed(piece));
            if (trickle)
                return;
        }
        if (offset < end)
            return;
        trickleTimer.stop();
        if (dropAt >= 0) {
            socket->disconnectFromHost();
            return;
        }
        if (reply.framing == ScriptedReply::Chunked)
            socket->write("0\r\n\r\n");
        finishReply();
    }

    QByteArray framed(const QByteArray& piece) const
    {
        if (reply.framing != ScriptedReply::Chunked && reply.fault != ScriptedReply::BrokenChunk)
            return piece;
        return QByteArray::number(piece.size(), 16) + kCrlf + piece + kCrlf;
    }

    void finishReply()
    {
        replying = false;
        reply = ScriptedReply();
        if (closeAfter) {
            socket->disconnectFromHost();
            return;
        }
        if (!inbox.isEmpty())
            QTimer::singleShot(0, this, &LoopbackConnection::readRequests);
    }

    LoopbackServer* server;
    QTcpSocket* socket;
    QByteArray inbox;
    QTimer trickleTimer;
    bool replying = false;
    bool headOnly = false;
    bool closeAfter = false;
    ScriptedReply reply;
    qint64 offset = 0;
    qint64 dropAt = -1;
};

void LoopbackTcpServer::useTls(const QSslConfiguration& configuration)
{
    tlsConfiguration = configuration;
    tls = true;
}

void LoopbackTcpServer::incomingConnection(qintptr socketDescriptor)
{
    if (!tls) {
        QTcpServer::incomingConnection(socketDescriptor);
        return;
    }
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        return;
    }
    socket->setSslConfiguration(tlsConfiguration);
    addPendingConnection(socket);
    socket->startServerEncryption();
}

LoopbackServer::LoopbackServer(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<RecordedRequest>();
    connect(&tcpServer, &QTcpServer::newConnection, this, &LoopbackServer::acceptConnections);
}

bool LoopbackServer::useTls(const QByteArray& certificatePem, const QByteArray& privateKeyPem)
{
    const QSslCertificate certificate(certificatePem, QSsl::Pem);
    QSslKey key(privateKeyPem, QSsl::Ec, QSsl::Pem);
    if (key.isNull())
        key = QSslKey(privateKeyPem, QSsl::Rsa, QSsl::Pem);
    if (certificate.isNull() || key.isNull())
        return false;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificate);
    configuration.setPrivateKey(key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    tcpServer.useTls(configuration);
    return true;
}

bool LoopbackServer::listen(quint16 port)
{
    return tcpServer.listen(QHostAddress::LocalHost, port);
}

QString LoopbackServer::errorString() const
{
    return tcpServer.errorString();
}

quint16 LoopbackServer::port() const
{
    return tcpServer.serverPort();
}

QString LoopbackServer::baseUrl() const
{
    return (tcpServer.usesTls() ? QStringLiteral("https://") : QStringLiteral("http://")) + hostAndPort();
}

QString LoopbackServer::hostAndPort() const
{
    return QStringLiteral("127.0.0.1:") + QString::number(port());
}

QString LoopbackServer::url(const QString& target) const
{
    return baseUrl() + target;
}

void LoopbackServer::setReply(const QByteArray& path, const ScriptedReply& reply)
{
    handlers.insert(path, [reply](const RecordedRequest&) { return reply; });
}

void LoopbackServer::setHandler(const QByteArray& path, Handler handler)
{
    handlers.insert(path, std::move(handler));
}

void LoopbackServer::setDefaultReply(const ScriptedReply& reply)
{
    defaultReply = reply;
}

void LoopbackServer::setDefaultHandler(Handler handler)
{
    defaultHandler = std::move(handler);
}

QList<RecordedRequest> LoopbackServer::requests() const
{
    return recorded;
}

QList<RecordedRequest> LoopbackServer::requestsTo(const QByteArray& path) const
{
    QList<RecordedRequest> matching;
    for (const RecordedRequest& request : recorded) {
        if (request.path() == path)
            matching.append(request);
    }
    return matching;
}

void LoopbackServer::clearRequests()
{
    recorded.clear();
}

QString LoopbackServer::unreachableBaseUrl()
{
    // Bind a free port and let it go again: nothing listens there afterwards.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 freePort = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:") + QString::number(freePort);
}

ScriptedReply LoopbackServer::answer(const RecordedRequest& request)
{
    const auto handler = handlers.constFind(request.path());
    if (handler != handlers.constEnd())
        return (*handler)(request).forRequest(request);
    if (defaultHandler)
        return defaultHandler(request).forRequest(request);
    return defaultReply.forRequest(request);
}

void LoopbackServer::acceptConnections()
{
    while (QTcpSocket* socket = tcpServer.nextPendingConnection())
        new LoopbackConnection(this, socket);
}
