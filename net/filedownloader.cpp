#include "filedownloader.h"

#include <QNetworkRequest>

#include <limits>

namespace {

// The most a QByteArray can hold in Qt 5, less its header; beyond it the transfer must stop
// rather than fail an allocation.
constexpr qint64 maxHeldBytes = std::numeric_limits<int>::max() - 64;
// The announced length is the server's word: room for more than this is made as bytes arrive,
// so a false Content-Length cannot claim gigabytes up front (a 32-bit process would not have them).
constexpr qint64 maxReservedBytes = 64 * 1024 * 1024;

// The length the final response announced. After a followed redirect Qt can keep the redirect's
// own Content-Length and join the final one to it ("0, 28"), so the last value is the one that
// counts; -1 when there is none or it is not a number.
qint64 announcedContentLength(const QNetworkReply* reply)
{
    const QList<QByteArray> values = reply->rawHeader("Content-Length").split(',');
    bool isNumber = false;
    const qint64 length = values.last().trimmed().toLongLong(&isNumber);
    return isNumber && length >= 0 ? length : -1;
}

} // namespace

FileDownloader::FileDownloader(QUrl url, QObject* parent, int stallTimeoutMs)
    : QObject(parent)
{
    connect(&accessManager, &QNetworkAccessManager::finished, this, &FileDownloader::fileDownloaded);
    QNetworkRequest request(url);
    // Following redirects, as the deprecated FollowRedirectsAttribute did: never from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    if (stallTimeoutMs > 0)
        request.setTransferTimeout(stallTimeoutMs);
    QNetworkReply* reply = accessManager.get(request);
    // Otherwise the network thread reads ahead without limit and queues what the GUI thread has not
    // taken yet: nearly a second copy of the file at the peak.
    reply->setReadBufferSize(1 << 20);
    connect(reply, &QNetworkReply::downloadProgress, this, &FileDownloader::downloadProgress);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] { reserveAnnounced(reply); });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { collect(reply); });
}

QByteArray FileDownloader::fileData() const
{
    return receivedData;
}

QNetworkReply::NetworkError FileDownloader::networkError() const
{
    return error;
}

int FileDownloader::httpStatus() const
{
    return status;
}

QString FileDownloader::errorText() const
{
    return text;
}

qint64 FileDownloader::contentLength() const
{
    return announcedLength;
}

bool FileDownloader::succeeded() const
{
    return error == QNetworkReply::NoError && status >= 200 && status < 300 && !receivedData.isEmpty()
        && (announcedLength < 0 || receivedData.size() == announcedLength);
}

void FileDownloader::fileDownloaded(QNetworkReply* pReply)
{
    collect(pReply);
    error = pReply->error();
    status = pReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    announcedLength = announcedContentLength(pReply);
    if (!tooLargeText.isEmpty()) {
        error = QNetworkReply::UnknownContentError;
        text = tooLargeText;
    } else if (error == QNetworkReply::OperationCanceledError) {
        // Nothing here cancels a transfer except the request's own transfer timeout.
        error = QNetworkReply::TimeoutError;
        text = QStringLiteral("The transfer stalled and was aborted");
    } else if (error != QNetworkReply::NoError) {
        text = pReply->errorString();
    }
    receivedData = std::move(arriving);
    arriving = QByteArray();
    pReply->deleteLater();
    emit downloaded();
}

void FileDownloader::downloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    emit downloadProgressS(bytesReceived, bytesTotal);
}

void FileDownloader::collect(QNetworkReply* reply)
{
    if (!tooLargeText.isEmpty() || !reply->isOpen())
        return;
    if (arriving.size() + reply->bytesAvailable() > maxHeldBytes) {
        tooLargeText = QStringLiteral("The file is too large to hold in memory");
        reply->abort();
        return;
    }
    arriving += reply->readAll();
}

void FileDownloader::reserveAnnounced(QNetworkReply* reply)
{
    const qint64 room = qMin(announcedContentLength(reply), maxReservedBytes);
    if (room > arriving.capacity())
        arriving.reserve(int(room));
}
