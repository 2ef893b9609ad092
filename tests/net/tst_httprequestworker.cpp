#include "httprequestworker.h"
#include "loopbackserver.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

Q_DECLARE_METATYPE(ScriptedReply)

namespace {

const QByteArray kUserAgent = QByteArrayLiteral("ZAVIX Installer");
const QByteArray kFormType = QByteArrayLiteral("application/x-www-form-urlencoded");
const QByteArray kMultipartPrefix = QByteArrayLiteral("multipart/form-data; boundary=");
// Bytes a text reader would trip over: NUL, CR LF, a byte above 0x7F.
const QByteArray kBinaryContent = QByteArrayLiteral("%PDF-1.4\r\n\x00\x01\xff end");
// "price=990" compressed as gzip; without an Accept-Encoding of its own Qt would inflate it.
const QByteArray kGzipPrice = QByteArray::fromRawData(
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\x2b\x28\xca\x4c\x4e\xb5\xb5\xb4\x34\x00\x00\x1c\x8e\xe5\x38\x09"
    "\x00\x00\x00",
    29);

} // namespace

class TestHttpRequestWorker : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void requestOnTheWire_data();
    void requestOnTheWire();
    void multipartBody_data();
    void multipartBody();
    void multipartBoundaryFormat();
    void encodeHeaderAttribute_data();
    void encodeHeaderAttribute();
    void replies_data();
    void replies();
    void idleLimit_data();
    void idleLimit();
    void customVerbBodyLivesUntilTheReplyEnds();
    void sharedManagerKeepsRepliesApart();
    void sentAtMostOnce_data();
    void sentAtMostOnce();

private:
    // Sends params and waits for the one on_execution_finished of the worker.
    HttpRequestWorker* sendAndWait(HttpRequestParams& params);
    QString localFile(const QString& token) const;

    std::unique_ptr<LoopbackServer> server;
    std::unique_ptr<QObject> owner;
    std::unique_ptr<QTemporaryDir> files;
};

void TestHttpRequestWorker::init()
{
    owner = std::make_unique<QObject>();
    server = std::make_unique<LoopbackServer>();
    QVERIFY(server->listen());
    server->setDefaultReply(ScriptedReply::text(200, "ok"));

    files = std::make_unique<QTemporaryDir>();
    QVERIFY(files->isValid());
    QFile report(files->filePath(QStringLiteral("report.pdf")));
    QVERIFY(report.open(QIODevice::WriteOnly));
    report.write(kBinaryContent);
    QFile notes(files->filePath(QStringLiteral("notes.txt")));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("hello\n");
}

void TestHttpRequestWorker::cleanup()
{
    owner.reset();
    server.reset();
    files.reset();
}

HttpRequestWorker* TestHttpRequestWorker::sendAndWait(HttpRequestParams& params)
{
    auto* worker = new HttpRequestWorker(owner.get());
    QSignalSpy finished(worker, &HttpRequestWorker::on_execution_finished);
    worker->send(params);
    if (!finished.wait(10000) || finished.count() != 1
        || finished.first().first().value<HttpRequestWorker*>() != worker)
        return nullptr;
    return worker;
}

// "$dir/name" names a file in the test's temporary folder.
QString TestHttpRequestWorker::localFile(const QString& token) const
{
    QString path = token;
    return path.replace(QStringLiteral("$dir"), files->path());
}

void TestHttpRequestWorker::requestOnTheWire_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("fields"); // name, value, name, value... in the order added
    QTest::addColumn<QByteArray>("wireMethod");
    QTest::addColumn<QByteArray>("wireTarget");
    QTest::addColumn<QByteArray>("contentType"); // empty: no such header
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("resolvedEncoding");

    const QStringList twoFields { QStringLiteral("b"), QStringLiteral("x y"), QStringLiteral("a"),
                                  QStringLiteral("1") };
    const QString get = QStringLiteral("GET");
    const QString post = QStringLiteral("POST");
    const QString echo = QStringLiteral("/echo");

    QTest::newRow("GET: fields sorted by name into the query")
        << get << int(BodyEncoding::Auto) << echo << twoFields << QByteArray("GET") << QByteArray("/echo?a=1&b=x%20y")
        << QByteArray() << QByteArray() << int(BodyEncoding::QueryString);
    QTest::newRow("GET without fields: no question mark")
        << get << int(BodyEncoding::Auto) << echo << QStringList() << QByteArray("GET") << QByteArray("/echo")
        << QByteArray() << QByteArray() << int(BodyEncoding::QueryString);
    QTest::newRow("HEAD: fields into the query")
        << QStringLiteral("HEAD") << int(BodyEncoding::Auto) << echo << twoFields << QByteArray("HEAD")
        << QByteArray("/echo?a=1&b=x%20y") << QByteArray() << QByteArray() << int(BodyEncoding::QueryString);
    QTest::newRow("existing query: fields follow with &")
        << get << int(BodyEncoding::Auto) << QStringLiteral("/echo?page=2") << twoFields << QByteArray("GET")
        << QByteArray("/echo?page=2&a=1&b=x%20y") << QByteArray() << QByteArray() << int(BodyEncoding::QueryString);
    QTest::newRow("field added twice: the second value")
        << get << int(BodyEncoding::Auto) << echo
        << QStringList { QStringLiteral("a"), QStringLiteral("1"), QStringLiteral("a"), QStringLiteral("2") }
        << QByteArray("GET") << QByteArray("/echo?a=2") << QByteArray() << QByteArray()
        << int(BodyEncoding::QueryString);
    QTest::newRow("percent-encoding of names and values")
        << get << int(BodyEncoding::Auto) << echo
        << QStringList { QStringLiteral("key word"), QStringLiteral("+&#=/?~-._"), QStringLiteral("имя"),
                         QStringLiteral("é") }
        << QByteArray("GET") << QByteArray("/echo?key%20word=%2B%26%23%3D%2F%3F~-._&%D0%B8%D0%BC%D1%8F=%C3%A9")
        << QByteArray() << QByteArray() << int(BodyEncoding::QueryString);
    QTest::newRow("POST: url-encoded body")
        << post << int(BodyEncoding::Auto) << echo << twoFields << QByteArray("POST") << QByteArray("/echo")
        << kFormType << QByteArray("a=1&b=x%20y") << int(BodyEncoding::FormUrlEncoded);
    QTest::newRow("POST without fields: empty body, content type all the same")
        << post << int(BodyEncoding::Auto) << echo << QStringList() << QByteArray("POST") << QByteArray("/echo")
        << kFormType << QByteArray() << int(BodyEncoding::FormUrlEncoded);
    QTest::newRow("PUT: url-encoded body")
        << QStringLiteral("PUT") << int(BodyEncoding::Auto) << echo << twoFields << QByteArray("PUT")
        << QByteArray("/echo") << kFormType << QByteArray("a=1&b=x%20y") << int(BodyEncoding::FormUrlEncoded);
    QTest::newRow("DELETE: body built and dropped")
        << QStringLiteral("DELETE") << int(BodyEncoding::Auto) << echo << twoFields << QByteArray("DELETE")
        << QByteArray("/echo") << kFormType << QByteArray() << int(BodyEncoding::FormUrlEncoded);
    QTest::newRow("DELETE with the query string chosen")
        << QStringLiteral("DELETE") << int(BodyEncoding::QueryString) << echo << twoFields << QByteArray("DELETE")
        << QByteArray("/echo?a=1&b=x%20y") << QByteArray() << QByteArray() << int(BodyEncoding::QueryString);
    QTest::newRow("GET with url-encoding chosen: body dropped")
        << get << int(BodyEncoding::FormUrlEncoded) << echo << twoFields << QByteArray("GET") << QByteArray("/echo")
        << kFormType << QByteArray() << int(BodyEncoding::FormUrlEncoded);
    QTest::newRow("lower-case post: a custom verb with its body")
        << QStringLiteral("post") << int(BodyEncoding::Auto) << echo << twoFields << QByteArray("post")
        << QByteArray("/echo") << kFormType << QByteArray("a=1&b=x%20y") << int(BodyEncoding::FormUrlEncoded);
    QTest::newRow("PATCH: a custom verb with its body")
        << QStringLiteral("PATCH") << int(BodyEncoding::Auto) << echo << twoFields << QByteArray("PATCH")
        << QByteArray("/echo") << kFormType << QByteArray("a=1&b=x%20y") << int(BodyEncoding::FormUrlEncoded);
}

void TestHttpRequestWorker::requestOnTheWire()
{
    QFETCH(QString, method);
    QFETCH(int, encoding);
    QFETCH(QString, target);
    QFETCH(QStringList, fields);
    QFETCH(QByteArray, wireMethod);
    QFETCH(QByteArray, wireTarget);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(int, resolvedEncoding);

    HttpRequestParams params(server->url(target), method);
    params.encoding = BodyEncoding(encoding);
    for (int i = 0; i + 1 < fields.size(); i += 2)
        params.addField(fields.at(i), fields.at(i + 1));

    HttpRequestWorker* worker = sendAndWait(params);
    QVERIFY(worker);
    QCOMPARE(worker->networkError, QNetworkReply::NoError);

    QCOMPARE(server->requests().size(), 1);
    const RecordedRequest received = server->requests().first();
    QCOMPARE(received.method, wireMethod);
    QCOMPARE(received.target, wireTarget);
    QCOMPARE(received.header("Content-Type"), contentType);
    QCOMPARE(received.headers.contains("content-type"), !contentType.isEmpty());
    QCOMPARE(received.body, body);
    QCOMPARE(received.header("User-Agent"), kUserAgent);
    QCOMPARE(received.header("Accept-Encoding"), QByteArray("identity"));

    QCOMPARE(int(params.encoding), resolvedEncoding);
    QCOMPARE(params.url, server->url(QString::fromLatin1(wireTarget)));
}

void TestHttpRequestWorker::multipartBody_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QStringList>("fields"); // name, value, ...
    QTest::addColumn<QStringList>("fileParts"); // field name, local path, upload name, content type, ...
    QTest::addColumn<QByteArray>("expectedBody"); // {B} stands for the boundary; empty: nothing sent
    QTest::addColumn<QStringList>("uploadNamesAfter");

    const QByteArray reportPart = "--{B}\r\n"
                                  "Content-Disposition: form-data; name=\"doc\"; filename=\"report.pdf\"\r\n"
                                  "Content-Type: application/pdf\r\n"
                                  "Content-Transfer-Encoding: binary\r\n"
                                  "\r\n"
        + kBinaryContent + "\r\n";
    const QString report = QStringLiteral("$dir/report.pdf");
    const QString pdf = QStringLiteral("application/pdf");

    QTest::newRow("fields only, sorted by name")
        << QStringLiteral("POST")
        << QStringList { QStringLiteral("b"), QStringLiteral("x y"), QStringLiteral("a"), QStringLiteral("имя") }
        << QStringList()
        << QByteArray("--{B}\r\nContent-Disposition: form-data; name=\"a\"\r\nContent-Type: text/plain\r\n\r\n"
                      "\xd0\xb8\xd0\xbc\xd1\x8f\r\n"
                      "--{B}\r\nContent-Disposition: form-data; name=\"b\"\r\nContent-Type: text/plain\r\n\r\n"
                      "x y\r\n"
                      "--{B}--")
        << QStringList();
    QTest::newRow("neither fields nor files: the closing delimiter alone")
        << QStringLiteral("POST") << QStringList() << QStringList() << QByteArray("--{B}--") << QStringList();
    QTest::newRow("fields before files")
        << QStringLiteral("PUT") << QStringList { QStringLiteral("title"), QStringLiteral("Q3") }
        << QStringList { QStringLiteral("doc"), report, QStringLiteral("report.pdf"), pdf }
        << QByteArray("--{B}\r\nContent-Disposition: form-data; name=\"title\"\r\nContent-Type: text/plain\r\n\r\n"
                      "Q3\r\n"
                      + reportPart + "--{B}--")
        << QStringList { QStringLiteral("report.pdf") };
    QTest::newRow("empty upload name: the file's own name, no content type line")
        << QStringLiteral("POST") << QStringList()
        << QStringList { QStringLiteral("doc"), QStringLiteral("$dir/notes.txt"), QString(), QString() }
        << QByteArray("--{B}\r\nContent-Disposition: form-data; name=\"doc\"; filename=\"notes.txt\"\r\n"
                      "Content-Transfer-Encoding: binary\r\n\r\nhello\n\r\n--{B}--")
        << QStringList { QStringLiteral("notes.txt") };
    QTest::newRow("missing file, empty field name and empty path are skipped")
        << QStringLiteral("POST") << QStringList()
        << QStringList { QStringLiteral("gone"),
                         QStringLiteral("$dir/missing.bin"),
                         QString(),
                         QString(),
                         QString(),
                         report,
                         QStringLiteral("x.pdf"),
                         pdf,
                         QStringLiteral("nopath"),
                         QString(),
                         QString(),
                         QString(),
                         QStringLiteral("dir"),
                         QStringLiteral("$dir"),
                         QString(),
                         QString(),
                         QStringLiteral("doc"),
                         report,
                         QStringLiteral("report.pdf"),
                         pdf }
        << QByteArray(reportPart + "--{B}--")
        << QStringList { QString(), QStringLiteral("x.pdf"), QString(), QString(), QStringLiteral("report.pdf") };
    QTest::newRow("upload name in Cyrillic: plain and extended forms")
        << QStringLiteral("POST") << QStringList()
        << QStringList { QStringLiteral("doc"), QStringLiteral("$dir/notes.txt"), QStringLiteral("отчёт.txt"),
                         QStringLiteral("text/plain") }
        << QByteArray("--{B}\r\nContent-Disposition: form-data; name=\"doc\"; filename=\".txt\"; "
                      "filename*=utf-8''%D0%BE%D1%82%D1%87%D1%91%D1%82%2Etxt\r\n"
                      "Content-Type: text/plain\r\nContent-Transfer-Encoding: binary\r\n\r\nhello\n\r\n--{B}--")
        << QStringList { QStringLiteral("отчёт.txt") };
    QTest::newRow("GET with a file: multipart forced, nothing uploaded")
        << QStringLiteral("GET") << QStringList { QStringLiteral("a"), QStringLiteral("1") }
        << QStringList { QStringLiteral("doc"), report, QString(), pdf } << QByteArray()
        << QStringList { QStringLiteral("report.pdf") };
}

void TestHttpRequestWorker::multipartBody()
{
    QFETCH(QString, method);
    QFETCH(QStringList, fields);
    QFETCH(QStringList, fileParts);
    QFETCH(QByteArray, expectedBody);
    QFETCH(QStringList, uploadNamesAfter);

    HttpRequestParams params(server->url(QStringLiteral("/upload")), method);
    params.encoding = fileParts.isEmpty() ? BodyEncoding::Multipart : BodyEncoding::QueryString;
    for (int i = 0; i + 1 < fields.size(); i += 2)
        params.addField(fields.at(i), fields.at(i + 1));
    for (int i = 0; i + 3 < fileParts.size(); i += 4)
        params.addFilePart(fileParts.at(i), localFile(fileParts.at(i + 1)), fileParts.at(i + 2), fileParts.at(i + 3));

    HttpRequestWorker* worker = sendAndWait(params);
    QVERIFY(worker);
    QCOMPARE(params.encoding, BodyEncoding::Multipart);
    QCOMPARE(params.url, server->url(QStringLiteral("/upload")));
    QStringList uploadNames;
    for (const HttpFilePart& part : qAsConst(params.fileParts))
        uploadNames << part.uploadName;
    QCOMPARE(uploadNames, uploadNamesAfter);

    QCOMPARE(server->requests().size(), 1);
    const RecordedRequest received = server->requests().first();
    QCOMPARE(received.method, method.toLatin1());
    QCOMPARE(received.target, QByteArray("/upload"));
    const QByteArray contentType = received.header("Content-Type");
    QVERIFY2(contentType.startsWith(kMultipartPrefix), contentType.constData());
    const QByteArray boundary = contentType.mid(kMultipartPrefix.size());
    QVERIFY(!boundary.isEmpty());
    QCOMPARE(received.body, QByteArray(expectedBody).replace("{B}", boundary));
}

void TestHttpRequestWorker::multipartBoundaryFormat()
{
    HttpRequestParams params(server->url(QStringLiteral("/upload")), QStringLiteral("POST"));
    params.encoding = BodyEncoding::Multipart;
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    QVERIFY(sendAndWait(params));
    const qint64 after = QDateTime::currentSecsSinceEpoch();

    const QByteArray boundary = server->requests().first().header("Content-Type").mid(kMultipartPrefix.size());
    const QRegularExpressionMatch match
        = QRegularExpression(QStringLiteral("^__-{23}(\\d{10})(\\d+)$")).match(QString::fromLatin1(boundary));
    QVERIFY2(match.hasMatch(), boundary.constData());
    const qint64 seconds = match.captured(1).toLongLong();
    QVERIFY(seconds >= before && seconds <= after);
}

void TestHttpRequestWorker::encodeHeaderAttribute_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << QStringLiteral("report") << QStringLiteral("filename=\"report\"");
    QTest::newRow("quote escaped, no extended form")
        << QStringLiteral("say \"hi\"") << QStringLiteral("filename=\"say \\\"hi\\\"\"");
    QTest::newRow("slash left out, extended form added")
        << QStringLiteral("a/b.txt") << QStringLiteral("filename=\"ab.txt\"; filename*=utf-8''a%2Fb%2Etxt");
    QTest::newRow("backslash") << QStringLiteral("a\\b") << QStringLiteral("filename=\"ab\"; filename*=utf-8''a%5Cb");
    QTest::newRow("control character") << QStringLiteral("a\tb")
                                       << QStringLiteral("filename=\"ab\"; filename*=utf-8''a%09b");
    QTest::newRow("Cyrillic: ASCII kept plain, every UTF-8 byte escaped")
        << QStringLiteral("отчёт 1.pdf")
        << QStringLiteral("filename=\" 1.pdf\"; filename*=utf-8''%D0%BE%D1%82%D1%87%D1%91%D1%82%201%2Epdf");
    QTest::newRow("only Cyrillic: empty plain form")
        << QStringLiteral("ё") << QStringLiteral("filename=\"\"; filename*=utf-8''%D1%91");
    QTest::newRow("empty: both forms empty") << QString() << QStringLiteral("filename=\"\"; filename*=utf-8''");
    QTest::newRow("placeholders in the value are not substituted")
        << QStringLiteral("%3/%1") << QStringLiteral("filename=\"%3%1\"; filename*=utf-8''%253%2F%251");
}

void TestHttpRequestWorker::encodeHeaderAttribute()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);
    HttpRequestWorker worker;
    QCOMPARE(worker.encodeHeaderAttribute(QStringLiteral("filename"), value), expected);
}

void TestHttpRequestWorker::replies_data()
{
    QTest::addColumn<ScriptedReply>("reply");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<QNetworkReply::NetworkError>("error");
    QTest::addColumn<QByteArray>("replyBody");

    ScriptedReply stalled = ScriptedReply::text(200, "never");
    stalled.fault = ScriptedReply::StallAfterHeaders;
    ScriptedReply silent = ScriptedReply::text(200, "too late");
    silent.delayMs = 60 * 1000;
    ScriptedReply prompt = ScriptedReply::text(200, "in time");
    prompt.delayMs = 10;

    QTest::newRow("200 with body") << ScriptedReply::text(200, "price=990") << true << 0 << QNetworkReply::NoError
                                   << QByteArray("price=990");
    QTest::newRow("404: page not read") << ScriptedReply::text(404, "<html>missing</html>") << true << 0
                                        << QNetworkReply::ContentNotFoundError << QByteArray();
    QTest::newRow("500") << ScriptedReply::text(500, "oops") << true << 0 << QNetworkReply::InternalServerError
                         << QByteArray();
    QTest::newRow("redirect followed") << ScriptedReply::redirect("/final") << true << 0 << QNetworkReply::NoError
                                       << QByteArray("final body");
    QTest::newRow("connection refused") << ScriptedReply() << false << 0 << QNetworkReply::ConnectionRefusedError
                                        << QByteArray();
    QTest::newRow("stalled reply past the time limit")
        << stalled << true << 200 << QNetworkReply::TimeoutError << QByteArray();
    QTest::newRow("silent server past the time limit")
        << silent << true << 200 << QNetworkReply::TimeoutError << QByteArray();
    QTest::newRow("reply within the time limit")
        << prompt << true << 30000 << QNetworkReply::NoError << QByteArray("in time");

    const QByteArray mebibyte(1 << 20, 'm');
    QTest::newRow("1 MiB: read whole") << ScriptedReply::text(200, mebibyte) << true << 0 << QNetworkReply::NoError
                                       << mebibyte;
    QTest::newRow("1 MiB and a byte: cut off")
        << ScriptedReply::text(200, mebibyte + 'x') << true << 0 << QNetworkReply::UnknownContentError << QByteArray();
    ScriptedReply endless = ScriptedReply::streamed(
        qint64(1) << 40, [](qint64, qint64 maxBytes) { return QByteArray(int(maxBytes), 'e'); });
    endless.framing = ScriptedReply::Chunked;
    QTest::newRow("endless chunked reply: cut off")
        << endless << true << 0 << QNetworkReply::UnknownContentError << QByteArray();

    // Identity was asked for: an encoded reply is refused, not inflated.
    ScriptedReply gzip = ScriptedReply::text(200, kGzipPrice);
    gzip.addHeader("Content-Encoding", "gzip");
    ScriptedReply deflate = ScriptedReply::text(200, qCompress(QByteArrayLiteral("price=990")).mid(4));
    deflate.addHeader("Content-Encoding", "deflate");
    ScriptedReply identity = ScriptedReply::text(200, "price=990");
    identity.addHeader("Content-Encoding", "Identity");
    QTest::newRow("gzip reply: refused") << gzip << true << 0 << QNetworkReply::UnknownContentError << QByteArray();
    QTest::newRow("deflate reply: refused")
        << deflate << true << 0 << QNetworkReply::UnknownContentError << QByteArray();
    QTest::newRow("identity named: read") << identity << true << 0 << QNetworkReply::NoError << QByteArray("price=990");
}

void TestHttpRequestWorker::replies()
{
    QFETCH(ScriptedReply, reply);
    QFETCH(bool, reachable);
    QFETCH(int, timeoutMs);
    QFETCH(QNetworkReply::NetworkError, error);
    QFETCH(QByteArray, replyBody);

    server->setReply("/start", reply);
    server->setReply("/final", ScriptedReply::text(200, "final body"));
    const QString base = reachable ? server->baseUrl() : LoopbackServer::unreachableBaseUrl();
    HttpRequestParams params(base + QStringLiteral("/start"), QStringLiteral("GET"));
    params.timeoutMs = timeoutMs;

    HttpRequestWorker* worker = sendAndWait(params);
    QVERIFY(worker);
    QCOMPARE(worker->networkError, error);
    QCOMPARE(worker->replyBody, replyBody);
    QCOMPARE(worker->errorText.isEmpty(), error == QNetworkReply::NoError);
    if (QTest::currentDataTag() == QByteArray("redirect followed"))
        QCOMPARE(server->requestsTo("/final").size(), 1);
}

void TestHttpRequestWorker::idleLimit_data()
{
    QTest::addColumn<ScriptedReply>("reply");
    QTest::addColumn<int>("idleTimeoutMs");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<QNetworkReply::NetworkError>("error");

    ScriptedReply trickle = ScriptedReply::text(200, "slow shop");
    trickle.fault = ScriptedReply::Trickle;
    trickle.trickleIntervalMs = 150; // 9 bytes: over 1 s in all
    ScriptedReply stalled = ScriptedReply::text(200, "never");
    stalled.fault = ScriptedReply::StallAfterHeaders;
    ScriptedReply silent = ScriptedReply::text(200, "too late");
    silent.delayMs = 60 * 1000;

    // clang-format off
    QTest::newRow("slow but never silent for long: read") << trickle << 1000 << 0 << QNetworkReply::NoError;
    QTest::newRow("slow, past the limit in all") << trickle << 1000 << 500 << QNetworkReply::TimeoutError;
    QTest::newRow("silent after the headers") << stalled << 300 << 0 << QNetworkReply::TimeoutError;
    QTest::newRow("silent from the start") << silent << 300 << 0 << QNetworkReply::TimeoutError;
    // clang-format on
}

// The order creation waits for a slow shop as long as bytes keep coming.
void TestHttpRequestWorker::idleLimit()
{
    QFETCH(ScriptedReply, reply);
    QFETCH(int, idleTimeoutMs);
    QFETCH(int, timeoutMs);
    QFETCH(QNetworkReply::NetworkError, error);

    server->setReply("/order", reply);
    HttpRequestParams params(server->url(QStringLiteral("/order")), QStringLiteral("GET"));
    params.idleTimeoutMs = idleTimeoutMs;
    params.timeoutMs = timeoutMs;
    params.sendAtMostOnce = true;
    HttpRequestWorker* worker = sendAndWait(params);
    QVERIFY(worker);
    QCOMPARE(worker->networkError, error);
    QCOMPARE(worker->replyBody, error == QNetworkReply::NoError ? QByteArray("slow shop") : QByteArray());
    QCOMPARE(server->requestsTo("/order").size(), 1);
}

// Workers sharing one manager each hear of their own reply only.
void TestHttpRequestWorker::sharedManagerKeepsRepliesApart()
{
    ScriptedReply slow = ScriptedReply::text(200, "slow");
    slow.delayMs = 200;
    server->setReply("/slow", slow);
    server->setReply("/fast", ScriptedReply::text(200, "fast"));
    QNetworkAccessManager shared;
    auto* slowWorker = new HttpRequestWorker(&shared, owner.get());
    auto* fastWorker = new HttpRequestWorker(&shared, owner.get());
    QSignalSpy slowDone(slowWorker, &HttpRequestWorker::on_execution_finished);
    QSignalSpy fastDone(fastWorker, &HttpRequestWorker::on_execution_finished);
    HttpRequestParams slowParams(server->url(QStringLiteral("/slow")), QStringLiteral("GET"));
    HttpRequestParams fastParams(server->url(QStringLiteral("/fast")), QStringLiteral("GET"));
    slowWorker->send(slowParams);
    fastWorker->send(fastParams);

    QVERIFY(fastDone.wait(10000));
    QCOMPARE(fastWorker->replyBody, QByteArray("fast"));
    QVERIFY(slowDone.isEmpty());
    QVERIFY(slowDone.wait(10000));
    QCOMPARE(slowWorker->replyBody, QByteArray("slow"));
    QCOMPARE(fastDone.count(), 1);
}

void TestHttpRequestWorker::customVerbBodyLivesUntilTheReplyEnds()
{
    ScriptedReply slow = ScriptedReply::text(200, "done");
    slow.delayMs = 100;
    server->setReply("/slow", slow);
    HttpRequestParams params(server->url(QStringLiteral("/slow")), QStringLiteral("PATCH"));
    params.addField(QStringLiteral("a"), QStringLiteral("1"));

    auto* worker = new HttpRequestWorker(owner.get());
    QSignalSpy finished(worker, &HttpRequestWorker::on_execution_finished);
    worker->send(params);
    QCOMPARE(worker->findChildren<QBuffer*>().size(), 1);
    QVERIFY(finished.wait(10000));
    QCOMPARE(server->requests().first().body, QByteArray("a=1"));
    QTRY_VERIFY(worker->findChildren<QBuffer*>().isEmpty());
}

void TestHttpRequestWorker::sentAtMostOnce_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<bool>("atMostOnce");
    QTest::addColumn<bool>("keptAlive"); // the worker's connection already served a request
    QTest::addColumn<ScriptedReply>("firstReply"); // later requests get 200 "created"
    QTest::addColumn<int>("requests");
    QTest::addColumn<QNetworkReply::NetworkError>("error");
    QTest::addColumn<QByteArray>("replyBody");
    QTest::addColumn<int>("redirected"); // requests that reached the redirect's target

    ScriptedReply dropped;
    dropped.fault = ScriptedReply::CloseOnArrival;
    const ScriptedReply created = ScriptedReply::text(200, "created");
    const QString get = QStringLiteral("GET");
    const QString post = QStringLiteral("POST");

    // What the rule is for: Qt sends a plain request again when the connection drops before the reply.
    const QString final = QStringLiteral("/final");
    const QString droppedFinal = QStringLiteral("/dropped-final");

    // clang-format off
    // What the rule is for: Qt sends a plain request again when the connection drops before the reply.
    QTest::newRow("plain GET, dropped: Qt sends it again") << get << false << true << dropped << 2 << QNetworkReply::NoError << QByteArray("created") << 0;
    QTest::newRow("GET, dropped on a kept-alive connection") << get << true << true << dropped << 1 << QNetworkReply::ContentReSendError << QByteArray() << 0;
    QTest::newRow("GET, dropped on a fresh connection") << get << true << false << dropped << 1 << QNetworkReply::ContentReSendError << QByteArray() << 0;
    QTest::newRow("POST, dropped") << post << true << true << dropped << 1 << QNetworkReply::ContentReSendError << QByteArray() << 0;
    QTest::newRow("GET, answered") << get << true << false << created << 1 << QNetworkReply::NoError << QByteArray("created") << 0;
    QTest::newRow("POST, answered") << post << true << false << created << 1 << QNetworkReply::NoError << QByteArray("created") << 0;
    // A redirect means nothing was made at the first address: the target is asked once.
    QTest::newRow("GET, redirected: followed once") << get << true << false << ScriptedReply::redirect(final.toLatin1()) << 1 << QNetworkReply::NoError << QByteArray("final body") << 1;
    QTest::newRow("GET, redirected, dropped at the target: not sent again") << get << true << true << ScriptedReply::redirect(droppedFinal.toLatin1()) << 1 << QNetworkReply::ContentReSendError << QByteArray() << 1;
    // clang-format on
}

void TestHttpRequestWorker::sentAtMostOnce()
{
    QFETCH(QString, method);
    QFETCH(bool, atMostOnce);
    QFETCH(bool, keptAlive);
    QFETCH(ScriptedReply, firstReply);
    QFETCH(int, requests);
    QFETCH(QNetworkReply::NetworkError, error);
    QFETCH(QByteArray, replyBody);
    QFETCH(int, redirected);

    server->setHandler("/create", [this, firstReply](const RecordedRequest&) {
        return server->requestsTo("/create").size() == 1 ? firstReply : ScriptedReply::text(200, "created");
    });
    server->setReply("/final", ScriptedReply::text(200, "final body"));
    server->setHandler("/dropped-final", [this](const RecordedRequest&) {
        ScriptedReply reply = ScriptedReply::text(200, "created");
        if (server->requestsTo("/dropped-final").size() == 1)
            reply.fault = ScriptedReply::CloseOnArrival;
        return reply;
    });

    auto* worker = new HttpRequestWorker(owner.get());
    QSignalSpy finished(worker, &HttpRequestWorker::on_execution_finished);
    if (keptAlive) {
        // A worker sent twice reuses its connection, which the server keeps alive.
        HttpRequestParams warmUp(server->url(QStringLiteral("/warm-up")), QStringLiteral("GET"));
        worker->send(warmUp);
        QVERIFY(finished.wait(10000));
        QCOMPARE(server->requests().size(), 1);
        finished.clear();
    }
    HttpRequestParams params(server->url(QStringLiteral("/create?item=1")), method);
    params.sendAtMostOnce = atMostOnce;
    const bool post = method == QLatin1String("POST");
    if (post)
        params.addField(QStringLiteral("a"), QStringLiteral("1"));
    worker->send(params);
    QVERIFY(finished.wait(10000));

    QCOMPARE(server->requestsTo("/create").size(), requests);
    QCOMPARE(worker->networkError, error);
    QCOMPARE(worker->replyBody, replyBody);
    QCOMPARE(server->requestsTo("/final").size() + server->requestsTo("/dropped-final").size(), redirected);
    for (const RecordedRequest& hop : server->requestsTo("/dropped-final"))
        QCOMPARE(hop.header("Content-Length"), QByteArray("0"));
    const RecordedRequest sent = server->requestsTo("/create").first();
    QCOMPARE(sent.method, method.toLatin1());
    QCOMPARE(sent.target, QByteArray("/create?item=1"));
    QCOMPARE(sent.body, QByteArray(post ? "a=1" : ""));
    QCOMPARE(sent.header("User-Agent"), kUserAgent);
    QCOMPARE(finished.count(), 1);
}

QTEST_GUILESS_MAIN(TestHttpRequestWorker)
#include "tst_httprequestworker.moc"
