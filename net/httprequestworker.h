#pragma once

#include "redirectpolicy.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QTimer;

enum class BodyEncoding { Auto, QueryString, FormUrlEncoded, Multipart };

struct HttpFilePart
{
    QString fieldName;
    QString localPath;
    QString uploadName;
    QString contentType;
};

// The description of one request. send() writes back into it: the resolved encoding, the query
// appended to the address and the upload names it filled in.
struct HttpRequestParams
{
    HttpRequestParams() = default;
    HttpRequestParams(const QString& url, const QString& method);

    void addField(const QString& name, const QString& value);
    void addFilePart(const QString& fieldName, const QString& localPath, const QString& uploadName,
                     const QString& contentType);

    QString url;
    QString method = QStringLiteral("GET");
    BodyEncoding encoding = BodyEncoding::Auto;
    QMap<QString, QString> fields;
    QList<HttpFilePart> fileParts;
    // 0: no limit. Otherwise the whole exchange must end within this time; a late reply is
    // aborted and reported as QNetworkReply::TimeoutError.
    int timeoutMs = 0;
    // 0: no limit. Otherwise no byte of the reply (nor of a redirect's) for this long aborts it,
    // reported as QNetworkReply::TimeoutError: a slow shop that is still answering is waited for.
    int idleTimeoutMs = 0;
    // A longer reply is cut off and reported as QNetworkReply::UnknownContentError: the shop's
    // answers are small, and a reply without end must not fill the memory. 0: no bound.
    qint64 maxReplyBytes = 1 << 20;
    // For a request that creates something on the server: the network layer never sends it a
    // second time to the same address. Where Qt would resend it (a connection closed before the
    // reply) the request fails with QNetworkReply::ContentReSendError. A GET's redirect is its
    // answer there, so the target gets a fresh one-shot request. GET then carries an empty body
    // ("Content-Length: 0"). HEAD ignores it.
    bool sendAtMostOnce = false;
};

class HttpRequestWorker : public QObject
{
    Q_OBJECT

public:
    explicit HttpRequestWorker(QObject* parent = nullptr);
    // Sends through a manager shared with other workers (and their connections), which must
    // outlive this worker.
    HttpRequestWorker(QNetworkAccessManager* sharedManager, QObject* parent);

    void send(HttpRequestParams& params);
    QString encodeHeaderAttribute(const QString& name, const QString& value);

    QByteArray replyBody;
    QNetworkReply::NetworkError networkError = QNetworkReply::NoError;
    QString errorText;

signals:
    void on_execution_finished(HttpRequestWorker* worker);

private slots:
    void on_manager_finished(QNetworkReply* reply);

private:
    // The body for params' encoding (resolving Auto; a query goes into params.url) and its
    // content type, empty for none.
    QByteArray encodeBody(HttpRequestParams& params, QString& contentType);
    static QNetworkRequest makeRequest(const QUrl& url, const QString& contentType);
    QNetworkReply* startReply(QNetworkRequest request);
    void abortLateReply();
    void restartIdleTimer();
    void takeBoundedReply();
    void checkEncoding();
    void watch(QNetworkReply* reply);
    QString multipartBoundary() const;
    QByteArray multipartBody(HttpRequestParams& params, const QByteArray& boundary);

    QNetworkAccessManager* accessManager;
    QTimer* timeoutTimer;
    QTimer* idleTimer;
    QPointer<QNetworkReply> pendingReply;
    bool timedOut = false;
    bool oversized = false;
    bool encoded = false; // the reply came with a Content-Encoding other than identity
    QByteArray method;
    QByteArray body;
    bool atMostOnce = false;
    QNetworkRequest outgoing; // the request as sent, for following its redirects
    RedirectChain redirects;
    qint64 maxReplyBytes = 0;
    QByteArray arriving; // the bounded reply's bytes so far
};
