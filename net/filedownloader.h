#pragma once

#include "downloadsink.h"
#include "redirectpolicy.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <memory>

struct DownloadOptions
{
    // 0: none. Otherwise no byte for this long, on any reply of the download (redirects
    // included), ends the attempt as stalled.
    int stallTimeoutMs = 0;
    int maxRedirects = 5;
    // One entry per resume allowed after a transfer breaks: how long to wait before it.
    QList<int> resumeDelaysMs;
    // More bytes than this (announced or received) end the download as a failure; -1: no bound
    // beyond what the sink holds.
    qint64 maxBytes = -1;
    // A reply that announces no length is refused at its headers, before a byte is stored.
    bool requireLength = false;
    // Hosts besides the address's own that a redirect may lead to (never from https to http).
    QStringList redirectHosts;
    // 0: none. Otherwise fewer than minBytesPerSecond over any minRatePeriodMs of an attempt
    // (counted from its first request, redirects included) ends the attempt as stalled: a server
    // that sends a byte now and then would never trip the stall limit.
    qint64 minBytesPerSecond = 0;
    int minRatePeriodMs = 0;
    // 0: none. Otherwise the whole download, resumes included, fails when not done within this.
    int totalTimeoutMs = 0;
};

// Fetches one address, into memory or into a sink handed to it. downloaded() comes once in every
// case; the outcome accessors tell a good transfer from a failed one.
//
// When a transfer breaks after bytes have arrived, the rest is asked for with a Range request
// guarded by If-Range (the first reply's ETag or Last-Modified): a 206 that continues at the
// right byte is appended, a 200 starts the file over, anything else fails.
class FileDownloader : public QObject
{
    Q_OBJECT

public:
    explicit FileDownloader(QUrl url, QObject* parent = nullptr, int stallTimeoutMs = 0);
    // Without a sink the bytes are held in memory for fileData().
    FileDownloader(QUrl url, const DownloadOptions& options, QObject* parent,
                   std::unique_ptr<DownloadSink> sink = nullptr);
    ~FileDownloader() override;

    // The bytes held in memory; empty until downloaded(), and always when a sink was handed in.
    QByteArray fileData() const;

    // Readable after downloaded().
    QNetworkReply::NetworkError networkError() const;
    int httpStatus() const; // of the last reply; 0 when no HTTP status line arrived
    QString errorText() const; // empty on success
    qint64 contentLength() const; // the whole file's announced length; -1 when none was announced
    qint64 bytesReceived() const; // what the sink holds
    int resumeCount() const;
    // True only for a transfer that ended without error, with a 2xx status and a non-empty body
    // whose size matches the announced length (when one was sent).
    bool succeeded() const;

signals:
    void downloaded();
    void downloadProgressS(qint64, qint64);

private slots:
    void fileDownloaded(QNetworkReply* pReply);
    void downloadProgress(qint64 bytesReceived, qint64 bytesTotal);

private:
    void sendAttempt();
    void sendRequest(const QUrl& url);
    bool acceptHeaders(QNetworkReply* reply);
    void take(QNetworkReply* reply);
    void fail(QNetworkReply* reply, QNetworkReply::NetworkError code, const QString& why);
    void stalled();
    void checkRate();
    void outOfTime();
    bool worthResuming(QNetworkReply::NetworkError code) const;
    void finish();

    QUrl address;
    DownloadOptions options;
    bool holdsInMemory; // set before sink takes the one handed in
    std::unique_ptr<DownloadSink> sink;
    QNetworkAccessManager accessManager;
    QNetworkReply* currentReply = nullptr;
    QTimer watchdog;
    QTimer resumeTimer;
    QTimer rateTimer; // one period of the minimum rate
    QTimer totalTimer;
    QByteArray receivedData;

    bool headersTaken = false;
    bool askedForRange = false;
    bool stalledOut = false;
    bool tooSlow = false; // stalled by the minimum rate rather than by silence
    qint64 bytesThisPeriod = 0;
    QNetworkReply::NetworkError ownError = QNetworkReply::NoError;
    QString ownErrorText;

    qint64 received = 0;
    qint64 total = -1;
    QByteArray validator; // ETag, else Last-Modified, of the reply the bytes came from
    int resumes = 0;
    RedirectChain redirects; // of this attempt

    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QString text;
    bool finished = false;
};
