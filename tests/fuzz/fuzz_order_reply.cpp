// The shop's order reply: any bytes must parse without a fault and never to a negative order
// number, and a reply we write ourselves, with every JSON spelling of its two values, must give
// back exactly the order number (when it names one) and payment address it carries.

#include "fuzzcheck.h"
#include "orderreply.h"

#include <QByteArray>
#include <QString>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <limits>

namespace {

bool operator==(const OrderReply& a, const OrderReply& b)
{
    return a.orderId == b.orderId && a.paymentUrl == b.paymentUrl;
}

QByteArray describe(const QByteArray& body, const OrderReply& reply)
{
    return body + "\n-> orderId " + QByteArray::number(reply.orderId) + ", url " + reply.paymentUrl.toUtf8();
}

// A JSON string literal of our own making; escapeBits choose, unit by unit, the optional \uXXXX
// and "\/" spellings.
QByteArray jsonString(const QString& text, uint32_t escapeBits)
{
    QByteArray out = "\"";
    int bit = 0;
    for (int i = 0; i < text.size(); ++i) {
        const ushort unit = text.at(i).unicode();
        const bool optional = (escapeBits >> (bit++ % 32)) & 1;
        if (unit == '"') {
            out += "\\\"";
        } else if (unit == '\\') {
            out += "\\\\";
        } else if (unit == '/' && optional) {
            out += "\\/";
        } else if (unit < 0x20 || (optional && !QChar::isSurrogate(unit))) {
            out += "\\u" + QByteArray::number(unit, 16).rightJustified(4, '0');
        } else if (QChar::isHighSurrogate(unit) && i + 1 < text.size()) {
            out += text.mid(i, 2).toUtf8();
            ++i;
        } else {
            out += QString(QChar(unit)).toUtf8();
        }
    }
    return out + "\"";
}

// A number names an order only when it is positive and fits an int.
int orderNumber(int64_t value)
{
    return value > 0 && value <= std::numeric_limits<int>::max() ? int(value) : 0;
}

void checkAnyBody(const QByteArray& body)
{
    const OrderReply reply = parseOrderReply(body);
    // The body ends at its first NUL byte: whatever follows one changes nothing.
    const OrderReply withTail = parseOrderReply(body + QByteArray(1, '\0') + "{\"data\":{\"orderId\":7}}");
    FUZZ_CHECK(withTail == reply, describe(body, withTail));
    const int nul = body.indexOf('\0');
    if (nul >= 0) {
        const OrderReply cut = parseOrderReply(body.left(nul));
        FUZZ_CHECK(cut == reply, describe(body, cut));
    }
    FUZZ_CHECK(reply.orderId >= 0, describe(body, reply));
    if (reply.orderId != 0 || !reply.paymentUrl.isEmpty())
        FUZZ_CHECK(body.contains("data"), describe(body, reply));
}

void checkWrittenReply(FuzzedDataProvider& input)
{
    const int idKind = input.ConsumeIntegralInRange(0, 4);
    const int64_t id = input.ConsumeIntegral<int64_t>();
    const int urlKind = input.ConsumeIntegralInRange(0, 2);
    const bool dataIsObject = input.ConsumeIntegralInRange(0, 7) != 0;
    const uint32_t escapeBits = input.ConsumeIntegral<uint32_t>();
    const QString space = QString::fromLatin1(" \t\r\n").left(input.ConsumeIntegralInRange(0, 4));
    const QString extraName = QString::fromUtf8(input.ConsumeRandomLengthString(16).c_str());
    const QString extraValue = QString::fromUtf8(input.ConsumeRandomLengthString(32).c_str());
    const QString url = QString::fromUtf8(input.ConsumeRemainingBytesAsString().c_str());

    OrderReply expected;
    QByteArray idText;
    switch (idKind) {
    case 0:
        idText = QByteArray::number(qint64(id));
        expected.orderId = orderNumber(id);
        break;
    case 1:
        idText = QByteArray::number(qint64(id)) + (id % 2 ? ".0" : "e0");
        expected.orderId = orderNumber(id);
        break;
    case 2:
        idText = QByteArray::number(qint64(id % 1000000)) + ".5";
        break;
    case 3:
        // The shop may send the number as a string of digits; a minus sign makes it none.
        idText = "\"" + QByteArray::number(qint64(id)) + "\"";
        expected.orderId = orderNumber(id);
        break;
    default:
        static const char* const others[] = { "null", "true", "{}", "[1]" };
        idText = others[uint64_t(id) % 4];
        break;
    }
    QByteArray urlText;
    if (urlKind == 0) {
        urlText = jsonString(url, escapeBits);
        expected.paymentUrl = url;
    } else if (urlKind == 2) {
        urlText = "12";
    }

    const QByteArray gap = space.toLatin1();
    const bool extraAllowed = extraName != QLatin1String("data") && extraName != QLatin1String("orderId")
        && extraName != QLatin1String("paySystemFrameUrl");
    const QByteArray extra = extraAllowed
        ? jsonString(extraName, ~escapeBits) + gap + ":" + gap + jsonString(extraValue, escapeBits >> 3) + "," + gap
        : QByteArray();
    QByteArray data = "{" + gap + extra + "\"orderId\"" + gap + ":" + gap + idText;
    if (!urlText.isEmpty())
        data += "," + gap + "\"paySystemFrameUrl\":" + urlText;
    data += gap + "}";
    if (!dataIsObject) {
        data = "[" + data + "]";
        expected = OrderReply();
    }
    const QByteArray body = gap + "{" + extra + "\"data\"" + gap + ":" + data + gap + "}" + gap;

    const OrderReply reply = parseOrderReply(body);
    FUZZ_CHECK(reply == expected,
               describe(body, reply) + "\nexpected orderId " + QByteArray::number(expected.orderId) + ", url "
                   + expected.paymentUrl.toUtf8());
    checkAnyBody(body);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses: odd, a reply written from the rest; even, the rest as the body.
    if (data[0] & 1) {
        FuzzedDataProvider input(data + 1, size - 1);
        checkWrittenReply(input);
    } else {
        checkAnyBody(QByteArray(reinterpret_cast<const char*>(data) + 1, int(size - 1)));
    }
    return 0;
}
