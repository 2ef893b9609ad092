// The query strings of the price, order, lead and page-view requests: whatever the values, the
// request line that reaches the server must decode back to exactly those values, in order, with
// a signature over the raw values; QUrl must leave our bytes as they are, and nothing may be
// escaped that could have gone out as it stands. The URL goes through QUrl and onto the request
// line the way the worker and Qt's HTTP layer take it.

#include "fuzzcheck.h"
#include "pageview.h"
#include "shopqueries.h"
#include "wiredecoders.h"

#include <QCryptographicHash>
#include <QList>
#include <QPair>
#include <QUrl>
#include <QUrlQuery>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>

namespace {

using Pairs = QList<QPair<QString, QString>>;

const QString kHost = QStringLiteral("127.0.0.1");
const int kPort = 8077;

QString value(FuzzedDataProvider& input)
{
    return QString::fromUtf8(input.ConsumeRandomLengthString(64).c_str());
}

QString signature(const QStringList& values, const QString& salt)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (const QString& signedValue : values)
        hash.addData(signedValue.toUtf8());
    hash.addData(salt.toUtf8());
    return QString::fromLatin1(hash.result().toHex());
}

QByteArray describe(const QString& url, const Pairs& expected)
{
    QByteArray text = url.toUtf8() + "\nexpected:";
    for (const auto& pair : expected)
        text += "\n  " + pair.first.toUtf8() + " = " + pair.second.toUtf8();
    return text;
}

// What a query must not carry as it stands: what splits a form query or starts a fragment, the
// escape character, and every byte RFC 3986 keeps out of a query. Nothing else may be escaped.
bool mustBeEncoded(unsigned char byte)
{
    return byte <= 0x20 || byte >= 0x7F || std::strchr("\"#%&+<=>[\\]^`{|}", byte) != nullptr;
}

bool hasNonCharacter(const Pairs& pairs)
{
    for (const auto& pair : pairs) {
        for (const uint codePoint : pair.second.toUcs4()) {
            if (QChar::isNonCharacter(codePoint))
                return true;
        }
    }
    return false;
}

void checkOnTheWire(const QString& urlText, const QString& path, const Pairs& expected)
{
    const QByteArray detail = describe(urlText, expected);
    const QUrl url(urlText, QUrl::TolerantMode);
    FUZZ_CHECK(url.isValid() && url.scheme() == QLatin1String("http"), detail);
    FUZZ_CHECK(url.host() == kHost && url.port() == kPort, detail);
    FUZZ_CHECK(url.fragment().isNull(), detail);

    // Qt's HTTP layer writes the request target as the fully encoded URL without scheme,
    // authority and fragment.
    const QByteArray target = url.toEncoded(QUrl::RemoveFragment | QUrl::RemoveScheme | QUrl::RemoveAuthority);
    for (const char c : target)
        FUZZ_CHECK(c > 0x20 && c < 0x7F, detail + "\ntarget: " + target);
    const int question = target.indexOf('?');
    FUZZ_CHECK(question > 0 && target.left(question) == path.toUtf8(), detail + "\ntarget: " + target);
    // QUrl rewrote nothing: the server reads the very bytes we wrote, as a signature over the raw
    // query needs.
    const QString origin = QStringLiteral("http://") + kHost + QLatin1Char(':') + QString::number(kPort);
    FUZZ_CHECK(urlText.startsWith(origin) && target == urlText.mid(origin.size()).toUtf8(),
               detail + "\ntarget: " + target);

    Pairs decoded;
    FUZZ_CHECK(decodeQuery(target.mid(question + 1), &decoded), detail + "\ntarget: " + target);
    // Nothing is escaped that could have gone out as it stands (every escape is well formed now).
    for (int i = question; i < target.size(); ++i) {
        if (target.at(i) == '%') {
            const auto escaped = uchar(QByteArray::fromHex(target.mid(i + 1, 2)).at(0));
            FUZZ_CHECK(mustBeEncoded(escaped), detail + "\ntarget: " + target);
        }
    }
    FUZZ_CHECK(decoded == expected, detail + "\ntarget: " + target);

    // Qt's own reader agrees, except that QUrl leaves a Unicode non-character percent-encoded
    // instead of decoding it.
    if (!hasNonCharacter(expected)) {
        const QUrlQuery query(url);
        FUZZ_CHECK(query.queryItems(QUrl::FullyDecoded) == expected, detail + "\ntarget: " + target);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const QString base = QStringLiteral("http://127.0.0.1:8077");
    switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0: {
        const QString code = value(input);
        const QString salt = value(input);
        checkOnTheWire(
            priceQueryUrl(base + QStringLiteral("/exchange/distr/price/"), code, salt),
            QStringLiteral("/exchange/distr/price/"),
            { { QStringLiteral("productId"), code }, { QStringLiteral("hash"), signature({ code }, salt) } });
        break;
    }
    case 1: {
        OrderRequest order;
        order.email = value(input);
        order.name = value(input);
        order.paySystem = value(input);
        order.phone = value(input);
        order.productCode = value(input);
        const QString salt = value(input);
        const QString hash
            = signature({ order.email, order.name, order.paySystem, order.phone, order.productCode }, salt);
        checkOnTheWire(orderQueryUrl(base + QStringLiteral("/exchange/distr/create/"), order, salt),
                       QStringLiteral("/exchange/distr/create/"),
                       { { QStringLiteral("email"), order.email },
                         { QStringLiteral("name"), order.name },
                         { QStringLiteral("paysystem"), order.paySystem },
                         { QStringLiteral("phone"), order.phone },
                         { QStringLiteral("productId"), order.productCode },
                         { QStringLiteral("hash"), hash } });
        break;
    }
    case 2: {
        const QString first = value(input);
        const QString last = value(input);
        const QString email = value(input);
        const QString phone = value(input);
        const QString clientId = value(input);
        checkOnTheWire(leadUrl(kHost + QStringLiteral(":8077"), first, last, email, phone, clientId),
                       QStringLiteral("/collect"),
                       { { QStringLiteral("first_name"), first },
                         { QStringLiteral("last_name"), last },
                         { QStringLiteral("email"), email },
                         { QStringLiteral("phone"), phone },
                         { QStringLiteral("id"), clientId } });
        break;
    }
    default: {
        PageViewSender sender;
        sender.analyticsHost = kHost + QStringLiteral(":8077");
        sender.trackingId = value(input);
        sender.campaignSource = value(input);
        sender.clientId = value(input);
        const QString pagePath = value(input);
        const QString pageTitle = value(input);
        checkOnTheWire(pageViewUrl(sender, pagePath, pageTitle), QStringLiteral("/collect"),
                       { { QStringLiteral("v"), QStringLiteral("1") },
                         { QStringLiteral("t"), QStringLiteral("pageview") },
                         { QStringLiteral("tid"), sender.trackingId },
                         { QStringLiteral("cid"), sender.clientId },
                         { QStringLiteral("cs"), sender.campaignSource },
                         { QStringLiteral("cm"), QStringLiteral("ZAVIX") },
                         { QStringLiteral("dp"), pagePath },
                         { QStringLiteral("dt"), pageTitle } });
        break;
    }
    }
    return 0;
}
