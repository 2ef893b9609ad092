#include "shopqueries.h"
#include "urlquery.h"

#include <QUrl>
#include <QUrlQuery>
#include <QtTest>

using QueryItems = QList<QPair<QString, QString>>;

namespace {

const QString kProductCode = QStringLiteral("ORB77-ZKS-1220(EKEYdisc2)-1-1");

// The query of a built URL as a server decodes it.
QueryItems decodedQuery(const QString& url)
{
    return QUrlQuery(QUrl(url, QUrl::StrictMode)).queryItems(QUrl::FullyDecoded);
}

QString withoutQuery(const QString& url)
{
    return QUrl(url, QUrl::StrictMode).adjusted(QUrl::RemoveQuery).toString();
}

// The query bytes as the server receives them.
QByteArray wireQuery(const QString& url)
{
    return QUrl(url, QUrl::TolerantMode).query(QUrl::FullyEncoded).toLatin1();
}

} // namespace

class TestShopQueries : public QObject
{
    Q_OBJECT

private slots:
    void signature_data();
    void signature();
    void queryValueBytes_data();
    void queryValueBytes();
    void everyCharacterPassesQUrlUnchanged();
    void priceQuery_data();
    void priceQuery();
    void orderQuery_data();
    void orderQuery();
    void lead_data();
    void lead();
    void serverUrlChoosesTheScheme_data();
    void serverUrlChoosesTheScheme();
};

// Expected digests come from `printf '%s' <values><salt> | sha1sum`.
void TestShopQueries::signature_data()
{
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("salt");
    QTest::addColumn<QString>("expected");

    QTest::newRow("nothing") << QStringList() << QString()
                             << QStringLiteral("da39a3ee5e6b4b0d3255bfef95601890afd80709");
    QTest::newRow("one value") << QStringList { QStringLiteral("abc") } << QString()
                               << QStringLiteral("a9993e364706816aba3e25717850c26c9cd0d89d");
    QTest::newRow("joined without separator")
        << QStringList { QStringLiteral("a"), QStringLiteral("b") } << QStringLiteral("c")
        << QStringLiteral("a9993e364706816aba3e25717850c26c9cd0d89d");
    QTest::newRow("salt only") << QStringList { QString(), QString() } << QStringLiteral("salt")
                               << QStringLiteral("b295d117135a9763da282e7dae73a5ca7d3e5b11");
    QTest::newRow("cyrillic as utf-8") << QStringList { QStringLiteral("Иван Петров") } << QStringLiteral("s")
                                       << QStringLiteral("490df6a883518ca9135871c282047774998eb936");
    QTest::newRow("product code with parentheses") << QStringList { kProductCode } << QStringLiteral("Zx9#salt")
                                                   << QStringLiteral("8ec51781d91903b5dd4d31b5e473a127c5a6b871");
}

void TestShopQueries::signature()
{
    QFETCH(QStringList, values);
    QFETCH(QString, salt);
    QFETCH(QString, expected);

    QCOMPARE(requestSignature(values, salt), expected);
}

void TestShopQueries::queryValueBytes_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("unreserved") << QStringLiteral("aZ09-._~") << QByteArray("aZ09-._~");
    QTest::newRow("product code") << kProductCode << QByteArray("ORB77-ZKS-1220(EKEYdisc2)-1-1");
    QTest::newRow("page path") << QStringLiteral("/screen-4") << QByteArray("/screen-4");
    QTest::newRow("e-mail") << QStringLiteral("ivan.p@example.com") << QByteArray("ivan.p@example.com");
    QTest::newRow("other characters a query allows") << QStringLiteral("!$'*,;:?") << QByteArray("!$'*,;:?");
    QTest::newRow("space") << QStringLiteral("a b") << QByteArray("a%20b");
    QTest::newRow("plus") << QStringLiteral("ivan+shop") << QByteArray("ivan%2Bshop");
    QTest::newRow("ampersand and equals") << QStringLiteral("a&b=c") << QByteArray("a%26b%3Dc");
    QTest::newRow("hash") << QStringLiteral("#1") << QByteArray("%231");
    QTest::newRow("percent that looks like an escape") << QStringLiteral("%41") << QByteArray("%2541");
    QTest::newRow("characters a URL cannot carry")
        << QStringLiteral("\"<>[\\]^`{|}") << QByteArray("%22%3C%3E%5B%5C%5D%5E%60%7B%7C%7D");
    QTest::newRow("control characters") << QStringLiteral("a\tb\nc\x7f") << QByteArray("a%09b%0Ac%7F");
    QTest::newRow("NUL") << QString(QChar(0)) << QByteArray("%00");
    QTest::newRow("Cyrillic as UTF-8") << QStringLiteral("Ёж") << QByteArray("%D0%81%D0%B6");
}

void TestShopQueries::queryValueBytes()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, bytes);
    QCOMPARE(::queryValueBytes(value), bytes);
}

// The bytes we write must be the bytes the server gets: QUrl, which the worker builds the request
// from, must find nothing to rewrite and nothing invalid, whatever the value.
void TestShopQueries::everyCharacterPassesQUrlUnchanged()
{
    QStringList values;
    for (ushort code = 0; code < 0x80; ++code)
        values.append(QStringLiteral("a") + QChar(code) + QStringLiteral("b"));
    values << QStringLiteral("Ё") << QStringLiteral("\u00a0") << QStringLiteral("\U0001F600");
    for (const QString& value : qAsConst(values)) {
        const QString url
            = urlWithQuery(QStringLiteral("http://127.0.0.1:8077/collect"), { { QStringLiteral("v"), value } });
        const QByteArray detail = url.toUtf8().toPercentEncoding(":/?&=");
        QVERIFY2(QUrl(url, QUrl::StrictMode).isValid(), detail.constData());
        QCOMPARE(QUrl(url, QUrl::TolerantMode).toEncoded(), url.toLatin1());
        QCOMPARE(decodedQuery(url), QueryItems({ { QStringLiteral("v"), value } }));
    }
}

void TestShopQueries::priceQuery_data()
{
    QTest::addColumn<QString>("productCode");
    QTest::addColumn<QString>("salt");
    QTest::addColumn<QString>("hash");
    QTest::addColumn<QByteArray>("wire");

    QTest::newRow("product code with parentheses")
        << kProductCode << QStringLiteral("Zx9#salt") << QStringLiteral("8ec51781d91903b5dd4d31b5e473a127c5a6b871")
        << QByteArray("productId=ORB77-ZKS-1220(EKEYdisc2)-1-1&hash=8ec51781d91903b5dd4d31b5e473a127c5a6b871");
    QTest::newRow("separators in the value")
        << QStringLiteral("a&b#c d+e") << QStringLiteral("s")
        << QStringLiteral("cd7bc91418e7b40450699f980c32fd6c6e37bb3c")
        << QByteArray("productId=a%26b%23c%20d%2Be&hash=cd7bc91418e7b40450699f980c32fd6c6e37bb3c");
}

void TestShopQueries::priceQuery()
{
    QFETCH(QString, productCode);
    QFETCH(QString, salt);
    QFETCH(QString, hash);
    QFETCH(QByteArray, wire);

    const QString base = QStringLiteral("http://127.0.0.1:8077/exchange/distr/price/");
    const QString url = priceQueryUrl(base, productCode, salt);

    // Strictly valid: nothing left raw that a server would cut short or read differently.
    QVERIFY2(QUrl(url, QUrl::StrictMode).isValid(), qPrintable(url));
    QCOMPARE(withoutQuery(url), base);
    const QueryItems expected { { QStringLiteral("productId"), productCode }, { QStringLiteral("hash"), hash } };
    QCOMPARE(decodedQuery(url), expected);
    QCOMPARE(wireQuery(url), wire);
}

void TestShopQueries::orderQuery_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("paySystem");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("productCode");
    QTest::addColumn<QString>("salt");
    QTest::addColumn<QString>("hash");
    QTest::addColumn<QByteArray>("wire");

    QTest::newRow("plus in e-mail, cyrillic name with a space")
        << QStringLiteral("ivan+shop@example.com") << QStringLiteral("Иван Петров") << QStringLiteral("qiwi")
        << QStringLiteral("9123456789") << kProductCode << QStringLiteral("Zx9#salt")
        << QStringLiteral("8b631cecb7cf79c9766bb4079696020416b0f47b")
        << QByteArray(
               "email=ivan%2Bshop@example.com&name=%D0%98%D0%B2%D0%B0%D0%BD%20%D0%9F%D0%B5%D1%82%D1%80%D0%BE%D0%B2"
               "&paysystem=qiwi&phone=9123456789&productId=ORB77-ZKS-1220(EKEYdisc2)-1-1"
               "&hash=8b631cecb7cf79c9766bb4079696020416b0f47b");
    QTest::newRow("ampersand and hash in values")
        << QStringLiteral("a&b@example.com") << QStringLiteral("Tom #1 & Co") << QStringLiteral("sber")
        << QStringLiteral("9000000000") << QStringLiteral("P&Q#R") << QStringLiteral("salt")
        << QStringLiteral("8553cbc416a17af3960d04ea2b71fc6074ba9d85")
        << QByteArray("email=a%26b@example.com&name=Tom%20%231%20%26%20Co&paysystem=sber&phone=9000000000"
                      "&productId=P%26Q%23R&hash=8553cbc416a17af3960d04ea2b71fc6074ba9d85");
    QTest::newRow("empty values") << QString() << QString() << QString() << QString() << QString()
                                  << QStringLiteral("salt")
                                  << QStringLiteral("b295d117135a9763da282e7dae73a5ca7d3e5b11")
                                  << QByteArray("email=&name=&paysystem=&phone=&productId="
                                                "&hash=b295d117135a9763da282e7dae73a5ca7d3e5b11");
}

void TestShopQueries::orderQuery()
{
    QFETCH(QString, email);
    QFETCH(QString, name);
    QFETCH(QString, paySystem);
    QFETCH(QString, phone);
    QFETCH(QString, productCode);
    QFETCH(QString, salt);
    QFETCH(QString, hash);
    QFETCH(QByteArray, wire);

    const QString base = QStringLiteral("http://127.0.0.1:8077/exchange/distr/create/");
    const QString url = orderQueryUrl(base, { email, name, paySystem, phone, productCode }, salt);

    // Strictly valid: nothing left raw that a server would cut short or read differently.
    QVERIFY2(QUrl(url, QUrl::StrictMode).isValid(), qPrintable(url));
    QCOMPARE(withoutQuery(url), base);
    const QueryItems expected { { QStringLiteral("email"), email },           { QStringLiteral("name"), name },
                                { QStringLiteral("paysystem"), paySystem },   { QStringLiteral("phone"), phone },
                                { QStringLiteral("productId"), productCode }, { QStringLiteral("hash"), hash } };
    QCOMPARE(decodedQuery(url), expected);
    QCOMPARE(wireQuery(url), wire);
}

void TestShopQueries::lead_data()
{
    QTest::addColumn<QString>("firstName");
    QTest::addColumn<QString>("lastName");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("phone");

    QTest::newRow("cyrillic names, masked phone")
        << QStringLiteral("Анна-Мария") << QStringLiteral("Ёлкина") << QStringLiteral("anna+lead@example.com")
        << QStringLiteral("+7 (912) 345-67-89");
    QTest::newRow("separators in values") << QStringLiteral("A&B") << QStringLiteral("C#D")
                                          << QStringLiteral("x=y@example.com") << QStringLiteral("+7 (000) 000-00-00");
}

void TestShopQueries::lead()
{
    QFETCH(QString, firstName);
    QFETCH(QString, lastName);
    QFETCH(QString, email);
    QFETCH(QString, phone);
    const QString clientId = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

    const QString url = leadUrl(QStringLiteral("127.0.0.1:8077"), firstName, lastName, email, phone, clientId);

    // Strictly valid: nothing left raw that a server would cut short or read differently.
    QVERIFY2(QUrl(url, QUrl::StrictMode).isValid(), qPrintable(url));
    QCOMPARE(withoutQuery(url), QStringLiteral("http://127.0.0.1:8077/collect"));
    const QueryItems expected { { QStringLiteral("first_name"), firstName },
                                { QStringLiteral("last_name"), lastName },
                                { QStringLiteral("email"), email },
                                { QStringLiteral("phone"), phone },
                                { QStringLiteral("id"), clientId } };
    QCOMPARE(decodedQuery(url), expected);
}

void TestShopQueries::serverUrlChoosesTheScheme_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("url");
    QTest::newRow("host") << "shop.example.ru"
                          << "http://shop.example.ru";
    QTest::newRow("host and port") << "127.0.0.1:8077"
                                   << "http://127.0.0.1:8077";
    QTest::newRow("https") << "https://shop.example.ru"
                           << "https://shop.example.ru";
    QTest::newRow("https with a port and a slash") << "https://shop.example.ru:8443/"
                                                   << "https://shop.example.ru:8443";
    QTest::newRow("http spelt out") << "http://shop.example.ru"
                                    << "http://shop.example.ru";
}

void TestShopQueries::serverUrlChoosesTheScheme()
{
    QFETCH(QString, host);
    QFETCH(QString, url);
    QCOMPARE(serverUrl(host), url);
    QCOMPARE(leadUrl(host, {}, {}, {}, {}, {}).section(QLatin1Char('?'), 0, 0), url + QStringLiteral("/collect"));
    QCOMPARE(shopPriceUrl(host), url + QStringLiteral("/exchange/distr/price/"));
    QCOMPARE(shopOrderUrl(host), url + QStringLiteral("/exchange/distr/create/"));
}

QTEST_GUILESS_MAIN(TestShopQueries)
#include "tst_shopqueries.moc"
