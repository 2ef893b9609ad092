#include "filedownloader.h"

#include <QNetworkRequest>
#include <QRegularExpression>

#include <limits>

namespace {

// The most a QByteArray can hold in Qt 5, less its header; beyond it the transfer must stop
// rather than fail an allocation.
constexpr qint64 kMaxHeldBytes = std::numeric_limits<int>::max() - 64;
// The announced length is the server's word: room for more than this is made as bytes arrive,
// so a false Content-Length cannot claim gigabytes up front (a 32-bit process would not have them).
constexpr qint64 kMaxReservedBytes = 64 * 1024 * 1024;
// Otherwise the network thread reads ahead without limit and queues what this thread has not
// taken yet: nearly a second copy of the file at the peak.
constexpr qint64 kReadAheadBytes = 1 << 20;

class MemorySink : public DownloadSink
{
public:
    bool append(const char* data, qint64 size) override
    {
        if (bytes.size() + size > kMaxHeldBytes)
            return false;
        bytes.append(data, int(size));
        return true;
    }

    bool truncate() override
    {
        bytes.clear();
        return true;
    }

    void expectLength(qint64 length) override
    {
        const qint64 room = qMin(length, kMaxReservedBytes);
        if (room > bytes.capacity())
            bytes.reserve(int(room));
    }

    QString errorString() const override { return QStringLiteral("The file is too large to hold in memory"); }

    QByteArray bytes;
};

// The last value of a header. After a followed redirect Qt can keep the redirect's own header
// and join the final one to it ("0, 28"), so the last value is the final response's.
QByteArray lastValue(const QNetworkReply* reply, const char* name)
{
    return reply->rawHeader(name).split(',').last().trimmed();
}

// -1 when there is none or it is not a number.
qint64 announcedContentLength(const QNetworkReply* reply)
{
    bool isNumber = false;
    const qint64 length = lastValue(reply, "Content-Length").toLongLong(&isNumber);
    return isNumber && length >= 0 ? length : -1;
}

struct ContentRange
{
    bool valid = false;
    qint64 first = 0;
    qint64 total = -1; // "*": unknown
};

// "bytes FIRST-LAST/TOTAL" or "bytes FIRST-LAST/*".
ContentRange parseContentRange(const QByteArray& value)
{
    static const QRegularExpression form(QStringLiteral("^bytes (\\d{1,18})-(\\d{1,18})/(\\d{1,18}|\\*)$"));
    const QRegularExpressionMatch match = form.match(QString::fromLatin1(value.trimmed()));
    ContentRange range;
    if (!match.hasMatch())
        return range;
    range.first = match.captured(1).toLongLong();
    const qint64 last = match.captured(2).toLongLong();
    if (match.captured(3) != QLatin1String("*"))
        range.total = match.captured(3).toLongLong();
    range.valid = last >= range.first && (range.total < 0 || last < range.total);
    return range;
}

// A validator that lets a later request ask for "the rest of this same file".
QByteArray resumeValidator(const QNetworkReply* reply)
{
    const QByteArray etag = reply->rawHeader("ETag").trimmed();
    // A weak ETag may not guard a range request.
    if (!etag.isEmpty() && !etag.startsWith("W/"))
        return etag;
    return reply->rawHeader("Last-Modified").trimmed();
}

bool isHttpSuccess(int status)
{
    return status >= 200 && status < 300;
}

} // namespace

FileDownloader::FileDownloader(QUrl url, QObject* parent, int stallTimeoutMs)
    : FileDownloader(std::move(url), DownloadOptions { stallTimeoutMs, 5, {}, -1, false, {} }, parent)
{
}

FileDownloader::FileDownloader(QUrl url, const DownloadOptions& downloadOptions, QObject* parent,
                               std::unique_ptr<DownloadSink> downloadSink)
    : QObject(parent)
    , address(std::move(url))
    , options(downloadOptions)
    , holdsInMemory(!downloadSink)
    , sink(downloadSink ? std::move(downloadSink) : std::make_unique<MemorySink>())
{
    connect(&accessManager, &QNetworkAccessManager::finished, this, &FileDownloader::fileDownloaded);
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, this, &FileDownloader::stalled);
    resumeTimer.setSingleShot(true);
    connect(&resumeTimer, &QTimer::timeout, this, &FileDownloader::sendAttempt);
    connect(&rateTimer, &QTimer::timeout, this, &FileDownloader::checkRate);
    totalTimer.setSingleShot(true);
    connect(&totalTimer, &QTimer::timeout, this, &FileDownloader::outOfTime);
    if (options.totalTimeoutMs > 0)
        totalTimer.start(options.totalTimeoutMs);
    sendAttempt();
}

FileDownloader::~FileDownloader()
{
    // Aborting emits finished(); nothing may reach this half-destroyed object any more.
    if (currentReply) {
        currentReply->disconnect(this);
        accessManager.disconnect(this);
        currentReply->abort();
    }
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
    return total;
}

qint64 FileDownloader::bytesReceived() const
{
    return received;
}

int FileDownloader::resumeCount() const
{
    return resumes;
}

bool FileDownloader::succeeded() const
{
    return finished && error == QNetworkReply::NoError && isHttpSuccess(status) && received > 0
        && (total < 0 || received == total);
}

void FileDownloader::sendAttempt()
{
    redirects = RedirectChain(address, options.redirectHosts, options.maxRedirects);
    bytesThisPeriod = 0;
    if (options.minBytesPerSecond > 0 && options.minRatePeriodMs > 0)
        rateTimer.start(options.minRatePeriodMs);
    sendRequest(address);
}

void FileDownloader::sendRequest(const QUrl& url)
{
    QNetworkRequest request(url);
    // Redirects are followed in fileDownloaded(), once the rule allows the target: Qt's own
    // following sends the next request before anyone could refuse it.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Asked for gzip, Qt inflates the reply itself and drops its length: every bound below would
    // then count bytes nobody announced.
    request.setRawHeader("Accept-Encoding", "identity");
    // Without a validator the rest could come from another file: the file is asked for whole.
    askedForRange = received > 0 && !validator.isEmpty();
    if (askedForRange) {
        request.setRawHeader("Range", "bytes=" + QByteArray::number(received) + '-');
        request.setRawHeader("If-Range", validator);
    }
    headersTaken = false;
    stalledOut = false;
    tooSlow = false;
    ownError = QNetworkReply::NoError;
    ownErrorText.clear();

    currentReply = accessManager.get(request);
    currentReply->setReadBufferSize(kReadAheadBytes);
    QNetworkReply* reply = currentReply;
    connect(reply, &QNetworkReply::downloadProgress, this, &FileDownloader::downloadProgress);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] { acceptHeaders(reply); });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { take(reply); });
    // Counted from the last byte of any reply of this download, redirects included.
    if (options.stallTimeoutMs > 0)
        watchdog.start(options.stallTimeoutMs);
}

// Decides once per reply, before its first byte is stored, whether its body belongs to the file.
bool FileDownloader::acceptHeaders(QNetworkReply* reply)
{
    if (reply != currentReply || ownError != QNetworkReply::NoError)
        return false;
    if (headersTaken)
        return true;
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid())
        return false;
    status = statusAttribute.toInt();
    bool startsOver = false;
    // A redirect's body is not the file.
    if (!redirectTarget(reply).isEmpty())
        return false;
    headersTaken = true;

    const QByteArray encoding = lastValue(reply, "Content-Encoding").toLower();
    if (isHttpSuccess(status) && !encoding.isEmpty() && encoding != "identity") {
        fail(reply, QNetworkReply::UnknownContentError,
             QStringLiteral("The server sent a %1-encoded file although none was asked for")
                 .arg(QString::fromLatin1(encoding)));
        return false;
    }

    if (askedForRange && status == 206) {
        const ContentRange range = parseContentRange(lastValue(reply, "Content-Range"));
        if (!range.valid || range.first != received || (total >= 0 && range.total != total)) {
            fail(reply, QNetworkReply::ProtocolFailure,
                 QStringLiteral("The server resumed at the wrong place: %1")
                     .arg(QString::fromLatin1(reply->rawHeader("Content-Range"))));
            return false;
        }
        if (total < 0)
            total = range.total;
    } else if (status == 206 || (askedForRange && status != 200)) {
        fail(reply, QNetworkReply::ProtocolFailure,
             QStringLiteral("The server answered HTTP %1 where the file or its rest was asked for").arg(status));
        return false;
    } else {
        // The whole file from its first byte: a first attempt, or a server that ignored the range
        // or whose file changed since.
        startsOver = received > 0;
        if (received > 0 && !sink->truncate()) {
            fail(reply, QNetworkReply::UnknownContentError, sink->errorString());
            return false;
        }
        received = 0;
        total = announcedContentLength(reply);
        validator = resumeValidator(reply);
        if (isHttpSuccess(status) && total < 0 && options.requireLength) {
            fail(reply, QNetworkReply::UnknownContentError,
                 QStringLiteral("The server announced no length, so the file could not be checked"));
            return false;
        }
        if (total >= 0)
            sink->expectLength(total);
    }
    if (options.maxBytes >= 0 && total > options.maxBytes) {
        fail(reply, QNetworkReply::UnknownContentError,
             QStringLiteral("The file is larger than %1 bytes").arg(options.maxBytes));
        return false;
    }
    if (options.stallTimeoutMs > 0)
        watchdog.start(options.stallTimeoutMs);
    // Said at once: by the time the bytes are read, more than were lost may have arrived, and the
    // bar would never show that the file started over.
    if (startsOver)
        emit downloadProgressS(0, total);
    return true;
}

void FileDownloader::take(QNetworkReply* reply)
{
    if (!acceptHeaders(reply) || !reply->isOpen())
        return;
    if (options.stallTimeoutMs > 0)
        watchdog.start(options.stallTimeoutMs);
    char piece[64 * 1024];
    for (;;) {
        const qint64 size = reply->read(piece, sizeof piece);
        if (size <= 0)
            break;
        if ((options.maxBytes >= 0 && received + size > options.maxBytes) || (total >= 0 && received + size > total)) {
            fail(reply, QNetworkReply::UnknownContentError,
                 QStringLiteral("The server sent more than the %1 bytes it may")
                     .arg(total >= 0 ? total : options.maxBytes));
            return;
        }
        if (!sink->append(piece, size)) {
            fail(reply, QNetworkReply::UnknownContentError, sink->errorString());
            return;
        }
        received += size;
        bytesThisPeriod += size;
    }
    emit downloadProgressS(received, total);
}

void FileDownloader::fail(QNetworkReply* reply, QNetworkReply::NetworkError code, const QString& why)
{
    ownError = code;
    ownErrorText = why;
    // Not from inside the reply's own signal: Qt would report its error a second time.
    QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
}

void FileDownloader::stalled()
{
    if (!currentReply)
        return;
    stalledOut = true;
    currentReply->abort();
}

void FileDownloader::checkRate()
{
    if (!currentReply)
        return;
    if (bytesThisPeriod * 1000 >= options.minBytesPerSecond * options.minRatePeriodMs) {
        bytesThisPeriod = 0;
        return;
    }
    tooSlow = true;
    stalled();
}

// Not resumed: the time for the whole download is up.
void FileDownloader::outOfTime()
{
    resumeTimer.stop();
    rateTimer.stop();
    if (currentReply) {
        ownError = QNetworkReply::TimeoutError;
        ownErrorText = QStringLiteral("Not done within %1 ms").arg(options.totalTimeoutMs);
        currentReply->abort();
        return;
    }
    if (finished)
        return;
    error = QNetworkReply::TimeoutError;
    text = QStringLiteral("Not done within %1 ms").arg(options.totalTimeoutMs);
    finish();
}

// A broken connection, not a refusal: the same request may well get the rest.
bool FileDownloader::worthResuming(QNetworkReply::NetworkError code) const
{
    if (stalledOut)
        return true;
    switch (code) {
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionClosedError:
        return true;
    default:
        return false;
    }
}

void FileDownloader::fileDownloaded(QNetworkReply* pReply)
{
    pReply->deleteLater();
    if (pReply != currentReply)
        return;
    if (ownError == QNetworkReply::NoError)
        take(pReply);
    currentReply = nullptr;
    watchdog.stop();

    const RedirectStep step
        = ownError == QNetworkReply::NoError && !stalledOut && pReply->error() == QNetworkReply::NoError
        ? redirects.next(pReply)
        : RedirectStep();
    if (step.verdict == RedirectStep::Follow) {
        sendRequest(step.target);
        return;
    }
    if (step.refused()) {
        ownError = step.error();
        ownErrorText = step.errorText(redirects.maxRedirects());
    }

    const int replyStatus = pReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (replyStatus != 0)
        status = replyStatus;
    error = pReply->error();
    text = error == QNetworkReply::NoError ? QString() : pReply->errorString();
    if (ownError != QNetworkReply::NoError) {
        error = ownError;
        text = ownErrorText;
    } else if (stalledOut) {
        error = QNetworkReply::TimeoutError;
        text = tooSlow ? QStringLiteral("Fewer than %1 bytes a second for %2 ms")
                             .arg(options.minBytesPerSecond)
                             .arg(options.minRatePeriodMs)
                       : QStringLiteral("No data arrived for %1 ms").arg(options.stallTimeoutMs);
    } else if (error == QNetworkReply::NoError && total >= 0 && received < total && isHttpSuccess(status)) {
        // Qt can end a cut reply without an error; the announced length says it is not whole.
        error = QNetworkReply::RemoteHostClosedError;
        text = QStringLiteral("The transfer ended after %1 of %2 bytes").arg(received).arg(total);
    }

    rateTimer.stop();
    const bool broken = ownError == QNetworkReply::NoError && worthResuming(error) && isHttpSuccess(status);
    if (broken && received > 0 && resumes < options.resumeDelaysMs.size()) {
        resumeTimer.start(options.resumeDelaysMs.at(resumes++));
        return;
    }
    finish();
}

void FileDownloader::finish()
{
    finished = true;
    totalTimer.stop();
    if (holdsInMemory)
        receivedData = std::move(static_cast<MemorySink*>(sink.get())->bytes);
    emit downloaded();
}

void FileDownloader::downloadProgress(qint64, qint64)
{
    if (options.stallTimeoutMs > 0 && currentReply)
        watchdog.start(options.stallTimeoutMs);
}
