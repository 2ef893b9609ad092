// Any bytes as the server's reply to HttpRequestWorker: the worker must finish exactly once, keep
// its result fields consistent (no body with an error, an error text exactly with an error), and
// for a reply a strict reader can read, report its status and body exactly.

#include "fuzzcheck.h"
#include "httprequestworker.h"
#include "replyfuzzing.h"
#include "strictreply.h"

#include <cstdint>

namespace {

RawReplyProxy* proxy = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    proxy = &setUpReplyFuzzing(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray raw(reinterpret_cast<const char*>(data), int(size));
    proxy->arm(raw);

    auto* worker = new HttpRequestWorker;
    int finished = 0;
    QObject::connect(worker, &HttpRequestWorker::on_execution_finished, worker,
                     [&finished, worker](HttpRequestWorker* sender) {
                         FUZZ_CHECK(sender == worker, QByteArray("signal names another worker"));
                         ++finished;
                     });
    HttpRequestParams params(QStringLiteral("http://zavix.fuzz/exchange/distr/create/?productId=1"),
                             QStringLiteral("GET"));
    worker->send(params);
    waitForSignal(finished);

    const QByteArray detail = raw + "\n-> error " + QByteArray::number(worker->networkError) + " ("
        + worker->errorText.toUtf8() + "), body " + worker->replyBody;
    FUZZ_CHECK(finished == 1, detail);
    FUZZ_CHECK(proxy->requestCount() >= 1, detail);
    FUZZ_CHECK((worker->networkError == QNetworkReply::NoError) == worker->errorText.isEmpty(), detail);
    FUZZ_CHECK(worker->networkError == QNetworkReply::NoError || worker->replyBody.isEmpty(), detail);

    StrictReply strict;
    if (parseStrictReply(raw, &strict)) {
        if (strict.status < 400) {
            FUZZ_CHECK(worker->networkError == QNetworkReply::NoError, detail);
            FUZZ_CHECK(worker->replyBody == strict.body, detail);
        } else {
            FUZZ_CHECK(worker->networkError != QNetworkReply::NoError, detail);
        }
    }
    delete worker;
    return 0;
}
