#include "httprequestworker.h"

#include "redirectpolicy.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <cstring>

namespace {

const QByteArray kCrlf = QByteArrayLiteral("\r\n");

QByteArray queryText(const QMap<QString, QString>& fields)
{
    QByteArray text;
    for (auto field = fields.constBegin(); field != fields.constEnd(); ++field) {
        if (!text.isEmpty())
            text += '&';
        text += QUrl::toPercentEncoding(field.key()) + '=' + QUrl::toPercentEncoding(field.value());
    }
    return text;
}

// A request body that cannot be rewound. Qt 5.15 sends a request again when its connection closes
// before the reply, on a fresh connection as well as on a reused one; to resend it must rewind the
// body, and with this one it reports QNetworkReply::ContentReSendError instead.
class OneShotBody : public QIODevice
{
public:
    explicit OneShotBody(const QByteArray& bytes)
        : bytes(bytes)
    {
        open(QIODevice::ReadOnly);
    }

    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    qint64 bytesAvailable() const override { return bytes.size() - offset + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 count = qMin(maxSize, qint64(bytes.size()) - offset);
        std::memcpy(data, bytes.constData() + offset, size_t(count));
        offset += count;
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const QByteArray bytes;
    qint64 offset = 0;
};

} // namespace

HttpRequestParams::HttpRequestParams(const QString& url, const QString& method)
    : url(url)
    , method(method)
{
}

void HttpRequestParams::addField(const QString& name, const QString& value)
{
    fields.insert(name, value);
}

void HttpRequestParams::addFilePart(const QString& fieldName, const QString& localPath, const QString& uploadName,
                                    const QString& contentType)
{
    fileParts.append(HttpFilePart { fieldName, localPath, uploadName, contentType });
}

HttpRequestWorker::HttpRequestWorker(QObject* parent)
    : HttpRequestWorker(nullptr, parent)
{
}

HttpRequestWorker::HttpRequestWorker(QNetworkAccessManager* sharedManager, QObject* parent)
    : QObject(parent)
    , accessManager(sharedManager ? sharedManager : new QNetworkAccessManager(this))
    , timeoutTimer(new QTimer(this))
    , idleTimer(new QTimer(this))
{
    qsrand(QDateTime::currentDateTime().toTime_t());
    connect(accessManager, &QNetworkAccessManager::finished, this, &HttpRequestWorker::on_manager_finished);
    timeoutTimer->setSingleShot(true);
    connect(timeoutTimer, &QTimer::timeout, this, &HttpRequestWorker::abortLateReply);
    idleTimer->setSingleShot(true);
    connect(idleTimer, &QTimer::timeout, this, &HttpRequestWorker::abortLateReply);
}

QString HttpRequestWorker::encodeHeaderAttribute(const QString& name, const QString& value)
{
    const QByteArray bytes = value.toUtf8();
    QByteArray plain;
    bool needsExtended = false;
    for (const char byte : bytes) {
        const auto code = static_cast<unsigned char>(byte);
        if (byte == '/' || byte == '\\' || code < 0x20 || code > 0x7E) {
            needsExtended = true;
        } else if (byte == '"') {
            plain += "\\\"";
        } else {
            plain += byte;
        }
    }
    if (!needsExtended && !plain.isEmpty())
        return QStringLiteral("%1=\"%2\"").arg(name, QString::fromLatin1(plain));

    QByteArray extended;
    for (const char byte : bytes) {
        const auto code = static_cast<unsigned char>(byte);
        if ((code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z') || (code >= '0' && code <= '9'))
            extended += byte;
        else
            extended += '%' + QByteArray::number(code, 16).rightJustified(2, '0').toUpper();
    }
    return QStringLiteral("%1=\"%2\"; %1*=utf-8''%3")
        .arg(name, QString::fromLatin1(plain), QString::fromLatin1(extended));
}

void HttpRequestWorker::send(HttpRequestParams& params)
{
    replyBody.clear();
    networkError = QNetworkReply::NoError;
    errorText.clear();
    timedOut = false;
    oversized = false;
    encoded = false;
    arriving.clear();
    maxReplyBytes = params.maxReplyBytes;
    method = params.method.toLatin1();
    atMostOnce = params.sendAtMostOnce;

    QString contentType;
    body = encodeBody(params, contentType);
    outgoing = makeRequest(QUrl(params.url, QUrl::TolerantMode), contentType);
    redirects = RedirectChain(outgoing.url());
    watch(startReply(outgoing));
    if (params.timeoutMs > 0)
        timeoutTimer->start(params.timeoutMs);
    else
        timeoutTimer->stop();
    idleTimer->stop();
    idleTimer->setInterval(params.idleTimeoutMs);
    restartIdleTimer();
}

QByteArray HttpRequestWorker::encodeBody(HttpRequestParams& params, QString& contentType)
{
    if (!params.fileParts.isEmpty())
        params.encoding = BodyEncoding::Multipart;
    else if (params.encoding == BodyEncoding::Auto)
        params.encoding = params.method == QLatin1String("GET") || params.method == QLatin1String("HEAD")
            ? BodyEncoding::QueryString
            : BodyEncoding::FormUrlEncoded;

    switch (params.encoding) {
    case BodyEncoding::Multipart: {
        const QString boundary = multipartBoundary();
        contentType = QStringLiteral("multipart/form-data; boundary=") + boundary;
        return multipartBody(params, boundary.toUtf8());
    }
    case BodyEncoding::FormUrlEncoded:
        contentType = QStringLiteral("application/x-www-form-urlencoded");
        return params.fields.isEmpty() ? QByteArray() : queryText(params.fields);
    default:
        contentType.clear();
        // A second "?" would make the server read our fields as part of the last value.
        if (!params.fields.isEmpty())
            params.url += (params.url.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?'))
                + QString::fromLatin1(queryText(params.fields));
        return {};
    }
}

QNetworkRequest HttpRequestWorker::makeRequest(const QUrl& url, const QString& contentType)
{
    QNetworkRequest request(url);
    // Redirects are followed in on_manager_finished(), once the rules allow the target: Qt's own
    // following sends the next request before anyone could refuse it.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("User-Agent", "ZAVIX Installer");
    // Asked for gzip, Qt would inflate the reply before the bound on its size sees a byte.
    request.setRawHeader("Accept-Encoding", "identity");
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    return request;
}

QNetworkReply* HttpRequestWorker::startReply(QNetworkRequest request)
{
    const bool sendsNoBody = method == "GET" || method == "HEAD" || method == "DELETE";
    if (atMostOnce && method != "HEAD") {
        auto* bodyDevice = new OneShotBody(sendsNoBody ? QByteArray() : body);
        // With a known length and buffering off, Qt reads the device itself instead of a rewindable copy.
        request.setHeader(QNetworkRequest::ContentLengthHeader, bodyDevice->bytesAvailable());
        request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        QNetworkReply* reply = accessManager->sendCustomRequest(request, method, bodyDevice);
        bodyDevice->setParent(reply);
        return reply;
    }
    if (method == "GET")
        return accessManager->get(request);
    if (method == "POST")
        return accessManager->post(request, body);
    if (method == "PUT")
        return accessManager->put(request, body);
    if (method == "HEAD")
        return accessManager->head(request);
    if (method == "DELETE")
        return accessManager->deleteResource(request);
    auto* bodyDevice = new QBuffer;
    bodyDevice->setData(body);
    bodyDevice->open(QIODevice::ReadOnly);
    QNetworkReply* reply = accessManager->sendCustomRequest(request, method, bodyDevice);
    bodyDevice->setParent(reply);
    return reply;
}

void HttpRequestWorker::watch(QNetworkReply* reply)
{
    pendingReply = reply;
    connect(reply, &QNetworkReply::metaDataChanged, this, &HttpRequestWorker::checkEncoding);
    connect(reply, &QNetworkReply::metaDataChanged, this, &HttpRequestWorker::restartIdleTimer);
    connect(reply, &QNetworkReply::downloadProgress, this, &HttpRequestWorker::restartIdleTimer);
    if (maxReplyBytes > 0) {
        // Taken as it comes, so Qt's own buffer never holds more than this either.
        reply->setReadBufferSize(qMin<qint64>(maxReplyBytes + 1, 64 * 1024));
        connect(reply, &QNetworkReply::readyRead, this, &HttpRequestWorker::takeBoundedReply);
    }
}

void HttpRequestWorker::on_manager_finished(QNetworkReply* reply)
{
    // A shared manager reports the other workers' replies too.
    if (reply != pendingReply)
        return;
    checkEncoding();
    // Only GET and HEAD are asked again at the new address: another verb may have done its work.
    const bool follows = (method == "GET" || method == "HEAD") && !timedOut && !oversized && !encoded
        && reply->error() == QNetworkReply::NoError;
    const RedirectStep step = follows ? redirects.next(reply) : RedirectStep();
    if (step.verdict == RedirectStep::Follow) {
        // A request sent at most once gets a fresh one-shot request per hop: the redirect was its
        // answer at the old address, so the new one has not seen it yet.
        reply->deleteLater();
        arriving.clear();
        outgoing.setUrl(step.target);
        watch(startReply(outgoing));
        return;
    }
    timeoutTimer->stop();
    idleTimer->stop();
    networkError = reply->error();
    if (timedOut) {
        networkError = QNetworkReply::TimeoutError;
        errorText = QStringLiteral("No reply within the time limit");
    } else if (step.refused()) {
        networkError = step.error();
        errorText = step.errorText(redirects.maxRedirects());
    } else if (encoded) {
        networkError = QNetworkReply::UnknownContentError;
        errorText = QStringLiteral("The reply is encoded although none was asked for");
    } else if (oversized) {
        networkError = QNetworkReply::UnknownContentError;
        errorText = QStringLiteral("The reply is longer than %1 bytes").arg(maxReplyBytes);
    } else if (networkError == QNetworkReply::NoError) {
        replyBody = arriving + reply->readAll();
    } else {
        errorText = reply->errorString();
    }
    reply->deleteLater();
    emit on_execution_finished(this);
}

// Refuses an encoded reply at its headers, before its body is read: the bound on the reply's
// size counts bytes as sent, and an encoded body is not what was asked for.
void HttpRequestWorker::checkEncoding()
{
    if (!pendingReply || encoded)
        return;
    const QByteArray encoding = pendingReply->rawHeader("Content-Encoding").trimmed().toLower();
    if (encoding.isEmpty() || encoding == "identity")
        return;
    encoded = true;
    arriving.clear();
    if (!pendingReply->isFinished())
        QMetaObject::invokeMethod(pendingReply.data(), &QNetworkReply::abort, Qt::QueuedConnection);
}

void HttpRequestWorker::abortLateReply()
{
    if (!pendingReply || pendingReply->isFinished())
        return;
    timedOut = true;
    pendingReply->abort();
}

void HttpRequestWorker::restartIdleTimer()
{
    if (idleTimer->interval() > 0)
        idleTimer->start();
}

void HttpRequestWorker::takeBoundedReply()
{
    if (!pendingReply || oversized || encoded)
        return;
    arriving += pendingReply->read(maxReplyBytes + 1 - arriving.size());
    if (arriving.size() <= maxReplyBytes)
        return;
    oversized = true;
    arriving.clear();
    // Not from inside the reply's own signal: Qt would report its error a second time.
    QMetaObject::invokeMethod(pendingReply.data(), &QNetworkReply::abort, Qt::QueuedConnection);
}

QString HttpRequestWorker::multipartBoundary() const
{
    // The random number is drawn first although the time comes first in the text.
    const int random = qrand();
    const uint seconds = QDateTime::currentDateTime().toTime_t();
    return QStringLiteral("__-----------------------") + QString::number(seconds) + QString::number(random);
}

QByteArray HttpRequestWorker::multipartBody(HttpRequestParams& params, const QByteArray& boundary)
{
    QByteArray body;
    for (auto field = params.fields.constBegin(); field != params.fields.constEnd(); ++field) {
        body += "--" + boundary + kCrlf;
        body += "Content-Disposition: form-data; " + encodeHeaderAttribute(QStringLiteral("name"), field.key()).toUtf8()
            + kCrlf;
        body += "Content-Type: text/plain" + kCrlf;
        body += kCrlf;
        body += field.value().toUtf8() + kCrlf;
    }
    for (HttpFilePart& part : params.fileParts) {
        if (part.localPath.isEmpty() || part.fieldName.isEmpty())
            continue;
        const QFileInfo info(part.localPath);
        if (!info.exists() || !info.isFile() || !info.isReadable())
            continue;
        QFile file(part.localPath);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        if (part.uploadName.isEmpty()) {
            part.uploadName = info.fileName();
            if (part.uploadName.isEmpty())
                part.uploadName = QStringLiteral("file");
        }
        body += "--" + boundary + kCrlf;
        body += QStringLiteral("Content-Disposition: form-data; %1; %2")
                    .arg(encodeHeaderAttribute(QStringLiteral("name"), part.fieldName),
                         encodeHeaderAttribute(QStringLiteral("filename"), part.uploadName))
                    .toUtf8()
            + kCrlf;
        if (!part.contentType.isEmpty())
            body += "Content-Type: " + part.contentType.toUtf8() + kCrlf;
        body += "Content-Transfer-Encoding: binary" + kCrlf;
        body += kCrlf;
        body += file.readAll() + kCrlf;
        file.close();
    }
    body += "--" + boundary + "--";
    return body;
}
