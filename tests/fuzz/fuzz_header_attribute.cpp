// One attribute of a multipart disposition line: whatever the value, the rendered attribute must
// be a header-safe line that a strict reader decodes back to exactly that value.

#include "fuzzcheck.h"
#include "httprequestworker.h"
#include "wiredecoders.h"

#include <QCoreApplication>

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static HttpRequestWorker worker;
    if (size == 0)
        return 0;
    const QByteArray name = (data[0] & 1) ? QByteArrayLiteral("filename") : QByteArrayLiteral("name");
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, int(size - 1));
    const QString value = QString::fromUtf8(bytes);

    const QByteArray attribute = worker.encodeHeaderAttribute(QString::fromLatin1(name), value).toUtf8();
    const QByteArray detail = bytes + "\n-> " + attribute;
    for (const char c : attribute)
        FUZZ_CHECK(c >= 0x20 && c < 0x7F, detail);

    Disposition disposition;
    FUZZ_CHECK(parseDisposition("form-data; " + attribute, &disposition), detail);
    FUZZ_CHECK(disposition.has(name) && disposition.value(name) == value, detail);

    // The quoted form keeps exactly the bytes a plain quoted-string may hold; the extended form is
    // added whenever that loses something.
    QByteArray kept;
    for (const char c : value.toUtf8()) {
        if (c >= 0x20 && c < 0x7F && c != '/' && c != '\\')
            kept += c;
    }
    FUZZ_CHECK(disposition.parameters.value(name) == QString::fromLatin1(kept), detail);
    const bool lossy = kept.isEmpty() || kept != value.toUtf8();
    FUZZ_CHECK(disposition.parameters.contains(name + '*') == lossy, detail);
    FUZZ_CHECK(disposition.parameters.size() == (lossy ? 2 : 1), detail);
    return 0;
}
