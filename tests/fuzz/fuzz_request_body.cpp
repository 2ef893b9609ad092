// Fields and files sent through HttpRequestWorker::send to the loopback server: whatever the
// names, values, upload names and contents, what the server received must parse back - with a
// strict multipart reader, or a form/query decoder - to exactly what was sent.

#include "fuzzcheck.h"
#include "httprequestworker.h"
#include "loopbackserver.h"
#include "wiredecoders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>

namespace {

LoopbackServer* server = nullptr;
QTemporaryDir* files = nullptr;

struct SentFile
{
    QString fieldName;
    QString uploadName; // as announced: the caller's, or the local file's name
    QString contentType;
    QByteArray content;
};

QString text(FuzzedDataProvider& input, size_t maxLength)
{
    return QString::fromUtf8(input.ConsumeRandomLengthString(maxLength).c_str());
}

// A MIME type as a caller writes one: a token, "/", a token, maybe a parameter.
QString contentType(FuzzedDataProvider& input)
{
    static const char tokenChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$&^_.+-";
    switch (input.ConsumeIntegralInRange(0, 4)) {
    case 0:
        return QString();
    case 1:
        return QStringLiteral("application/octet-stream");
    case 2:
        return QStringLiteral("text/plain; charset=utf-8");
    default: {
        QString type;
        const int length = input.ConsumeIntegralInRange(1, 24);
        for (int i = 0; i < length; ++i)
            type += QLatin1Char(tokenChars[input.ConsumeIntegralInRange<size_t>(0, sizeof(tokenChars) - 2)]);
        return type + QStringLiteral("/x-") + type.left(5);
    }
    }
}

// A name the file system takes: no separator, no NUL, not "." or "..", unique by its index.
QString localName(int index, const QString& wanted)
{
    QString name = wanted;
    name.remove(QLatin1Char('/')).remove(QChar(0));
    return QString::number(index) + QLatin1Char('_') + name.left(60);
}

QByteArray describe(const QMap<QString, QString>& fields, const QList<SentFile>& sent, const RecordedRequest& request)
{
    QByteArray detail = "fields:";
    for (auto field = fields.constBegin(); field != fields.constEnd(); ++field)
        detail += "\n  " + field.key().toUtf8() + " = " + field.value().toUtf8();
    detail += "\nfiles:";
    for (const SentFile& file : sent)
        detail += "\n  " + file.fieldName.toUtf8() + " / " + file.uploadName.toUtf8() + " / "
            + file.contentType.toUtf8() + " / " + file.content;
    return detail + "\nrequest: " + request.method + " " + request.target + "\nbody:\n" + request.body;
}

void checkMultipart(const RecordedRequest& request, const QMap<QString, QString>& fields, const QList<SentFile>& sent,
                    const QByteArray& detail)
{
    const QByteArray type = request.header("Content-Type");
    const QByteArray prefix = "multipart/form-data; boundary=";
    FUZZ_CHECK(type.startsWith(prefix), detail);
    QList<MultipartPart> parts;
    FUZZ_CHECK(parseMultipart(request.body, type.mid(prefix.size()), &parts), detail);
    FUZZ_CHECK(parts.size() == fields.size() + sent.size(), detail);

    int index = 0;
    for (auto field = fields.constBegin(); field != fields.constEnd(); ++field, ++index) {
        const MultipartPart& part = parts.at(index);
        Disposition disposition;
        FUZZ_CHECK(parseDisposition(part.headers.value("content-disposition"), &disposition), detail);
        FUZZ_CHECK(disposition.type == "form-data" && disposition.value("name") == field.key(), detail);
        FUZZ_CHECK(!disposition.has("filename"), detail);
        FUZZ_CHECK(part.headers.size() == 2 && part.headers.value("content-type") == "text/plain", detail);
        FUZZ_CHECK(part.content == field.value().toUtf8(), detail);
    }
    for (const SentFile& file : sent) {
        const MultipartPart& part = parts.at(index++);
        Disposition disposition;
        FUZZ_CHECK(parseDisposition(part.headers.value("content-disposition"), &disposition), detail);
        FUZZ_CHECK(disposition.type == "form-data" && disposition.value("name") == file.fieldName, detail);
        FUZZ_CHECK(disposition.has("filename") && disposition.value("filename") == file.uploadName, detail);
        FUZZ_CHECK(part.headers.value("content-type") == file.contentType.toUtf8(), detail);
        FUZZ_CHECK(part.headers.value("content-transfer-encoding") == "binary", detail);
        FUZZ_CHECK(part.headers.size() == (file.contentType.isEmpty() ? 2 : 3), detail);
        FUZZ_CHECK(part.content == file.content, detail);
    }
}

void checkPairs(const QByteArray& encoded, const QMap<QString, QString>& fields, const QByteArray& detail)
{
    QList<QPair<QString, QString>> expected;
    for (auto field = fields.constBegin(); field != fields.constEnd(); ++field)
        expected.append({ field.key(), field.value() });
    QList<QPair<QString, QString>> decoded;
    FUZZ_CHECK(decodeQuery(encoded, &decoded), detail);
    FUZZ_CHECK(decoded == expected, detail);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication application(*argc, *argv);
    server = new LoopbackServer(&application);
    if (!server->listen())
        fuzzFailure("the loopback server cannot listen");
    server->setDefaultReply(ScriptedReply::text(200, "ok"));
    files = new QTemporaryDir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const int mode = input.ConsumeIntegralInRange(0, 2);
    HttpRequestParams params(server->url(QStringLiteral("/form")),
                             mode == 2 ? QStringLiteral("GET") : QStringLiteral("POST"));
    params.encoding = mode == 0 ? BodyEncoding::Multipart
        : mode == 1             ? BodyEncoding::FormUrlEncoded
                                : BodyEncoding::QueryString;

    const int fieldCount = input.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < fieldCount; ++i) {
        const QString name = text(input, 32);
        params.addField(name, text(input, 128));
    }

    QList<SentFile> sent;
    QList<int> sentIndexes;
    if (mode == 0) {
        const int fileCount = input.ConsumeIntegralInRange(0, 3);
        for (int i = 0; i < fileCount; ++i) {
            SentFile file;
            file.fieldName = text(input, 32);
            file.uploadName = text(input, 32);
            file.contentType = contentType(input);
            const QString path = files->filePath(localName(i, text(input, 32)));
            const bool present = input.ConsumeIntegralInRange(0, 7) != 0;
            file.content = QByteArray::fromStdString(input.ConsumeRandomLengthString(512));
            QFile::remove(path);
            if (present) {
                QFile out(path);
                if (!out.open(QIODevice::WriteOnly) || out.write(file.content) != file.content.size())
                    fuzzFailure("cannot write a file part", path.toUtf8());
            }
            params.addFilePart(file.fieldName, path, file.uploadName, file.contentType);
            if (file.uploadName.isEmpty())
                file.uploadName = QFileInfo(path).fileName();
            if (present && !file.fieldName.isEmpty()) {
                sent.append(file);
                sentIndexes.append(i);
            }
        }
    }

    server->clearRequests();
    auto* worker = new HttpRequestWorker;
    int finished = 0;
    QObject::connect(worker, &HttpRequestWorker::on_execution_finished, worker, [&finished] { ++finished; });
    worker->send(params);
    while (finished == 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
    FUZZ_CHECK(finished == 1, QByteArray("the worker finished more than once"));

    const QList<RecordedRequest> requests = server->requests();
    FUZZ_CHECK(requests.size() == 1, QByteArray("requests: ") + QByteArray::number(requests.size()));
    const RecordedRequest& request = requests.first();
    const QByteArray detail = describe(params.fields, sent, request);
    FUZZ_CHECK(worker->networkError == QNetworkReply::NoError && worker->replyBody == "ok", detail);

    if (mode == 0) {
        checkMultipart(request, params.fields, sent, detail);
        // send() writes back the name it announced for each part it sent.
        for (int i = 0; i < sent.size(); ++i)
            FUZZ_CHECK(params.fileParts.at(sentIndexes.at(i)).uploadName == sent.at(i).uploadName, detail);
    } else if (mode == 1) {
        FUZZ_CHECK(request.header("Content-Type") == "application/x-www-form-urlencoded", detail);
        checkPairs(request.body, params.fields, detail);
    } else {
        const int question = request.target.indexOf('?');
        FUZZ_CHECK(request.body.isEmpty(), detail);
        if (params.fields.isEmpty()) {
            FUZZ_CHECK(request.target == "/form", detail);
        } else {
            FUZZ_CHECK(question == 5 && request.target.left(question) == "/form", detail);
            checkPairs(request.target.mid(question + 1), params.fields, detail);
        }
    }
    delete worker;
    QDir(files->path()).removeRecursively();
    QDir().mkpath(files->path());
    return 0;
}
