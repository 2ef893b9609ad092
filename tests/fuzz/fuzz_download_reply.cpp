// Any bytes as the server's reply to the installer's FileDownloader: downloaded() must come exactly
// once with steady progress, succeeded() must only ever mean a complete 2xx body, and a reply a
// strict reader can read must come back with its status, length and body exactly.

#include "filedownloader.h"
#include "fuzzcheck.h"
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

    auto* downloader = new FileDownloader(QUrl(QStringLiteral("http://zavix.fuzz/ZavixInstaller.exe")));
    int finished = 0;
    qint64 lastReceived = 0;
    bool progressBackwards = false;
    QObject::connect(downloader, &FileDownloader::downloaded, downloader, [&finished] { ++finished; });
    QObject::connect(downloader, &FileDownloader::downloadProgressS, downloader,
                     [&lastReceived, &progressBackwards](qint64 received, qint64) {
                         progressBackwards = progressBackwards || received < lastReceived;
                         lastReceived = received;
                     });
    waitForSignal(finished);

    const QByteArray body = downloader->fileData();
    const QByteArray detail = raw + "\n-> error " + QByteArray::number(downloader->networkError()) + " ("
        + downloader->errorText().toUtf8() + "), status " + QByteArray::number(downloader->httpStatus()) + ", length "
        + QByteArray::number(downloader->contentLength()) + ", succeeded " + QByteArray::number(downloader->succeeded())
        + ", body " + body;
    FUZZ_CHECK(finished == 1, detail);
    FUZZ_CHECK(!progressBackwards, detail);
    FUZZ_CHECK((downloader->networkError() == QNetworkReply::NoError) == downloader->errorText().isEmpty(), detail);
    if (downloader->succeeded()) {
        FUZZ_CHECK(downloader->networkError() == QNetworkReply::NoError, detail);
        FUZZ_CHECK(downloader->httpStatus() >= 200 && downloader->httpStatus() < 300 && !body.isEmpty(), detail);
        FUZZ_CHECK(downloader->contentLength() < 0 || downloader->contentLength() == body.size(), detail);
    }

    StrictReply strict;
    if (parseStrictReply(raw, &strict)) {
        FUZZ_CHECK(downloader->httpStatus() == strict.status, detail);
        FUZZ_CHECK(downloader->contentLength() == strict.contentLength, detail);
        FUZZ_CHECK(body == strict.body, detail);
        const bool good = strict.status < 300 && !strict.body.isEmpty();
        FUZZ_CHECK(downloader->succeeded() == good, detail);
        FUZZ_CHECK((downloader->networkError() == QNetworkReply::NoError) == (strict.status < 400), detail);
    }
    delete downloader;
    return 0;
}
