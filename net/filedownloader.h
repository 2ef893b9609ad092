#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QUrl>

// Fetches one address into memory. downloaded() comes once in every case; the outcome accessors
// tell a good transfer from a failed one.
class FileDownloader : public QObject
{
    Q_OBJECT

public:
    // stallTimeoutMs: 0 for none; otherwise a transfer that receives nothing for that long is
    // aborted and ends as a failure.
    explicit FileDownloader(QUrl url, QObject* parent = nullptr, int stallTimeoutMs = 0);

    QByteArray fileData() const;

    // Readable after downloaded().
    QNetworkReply::NetworkError networkError() const;
    int httpStatus() const; // 0 when no HTTP status line arrived
    QString errorText() const; // empty on success
    qint64 contentLength() const; // -1 when the server announced none
    // True only for a transfer that ended without error, with a 2xx status and a non-empty body
    // whose size matches the announced Content-Length (when one was sent).
    bool succeeded() const;

signals:
    void downloaded();
    void downloadProgressS(qint64, qint64);

private slots:
    void fileDownloaded(QNetworkReply* pReply);
    void downloadProgress(qint64 bytesReceived, qint64 bytesTotal);

private:
    void collect(QNetworkReply* reply);
    void reserveAnnounced(QNetworkReply* reply);

    QNetworkAccessManager accessManager;
    QByteArray receivedData;
    // Filled while the transfer runs and moved into receivedData at its end, so the file is
    // held once.
    QByteArray arriving;
    QString tooLargeText;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QString text;
    qint64 announcedLength = -1;
};
