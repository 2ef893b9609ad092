#include "shopqueries.h"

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

} // namespace

class TestShopQueries : public QObject
{
    Q_OBJECT

private slots:
    void signature_data();
    void signature();
    void priceQuery_data();
    void priceQuery();
    void orderQuery_data();
    void orderQuery();
    void lead_data();
    void lead();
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

void TestShopQueries::priceQuery_data()
{
    QTest::addColumn<QString>("productCode");
    QTest::addColumn<QString>("salt");
    QTest::addColumn<QString>("hash");

    QTest::newRow("product code with parentheses")
        << kProductCode << QStringLiteral("Zx9#salt") << QStringLiteral("8ec51781d91903b5dd4d31b5e473a127c5a6b871");
    QTest::newRow("separators in the value") << QStringLiteral("a&b#c d+e") << QStringLiteral("s")
                                             << QStringLiteral("cd7bc91418e7b40450699f980c32fd6c6e37bb3c");
}

void TestShopQueries::priceQuery()
{
    QFETCH(QString, productCode);
    QFETCH(QString, salt);
    QFETCH(QString, hash);

    const QString base = QStringLiteral("http://127.0.0.1:8077/exchange/distr/price/");
    const QString url = priceQueryUrl(base, productCode, salt);

    // Strictly valid: nothing left raw that a server would cut short or read differently.
    QVERIFY2(QUrl(url, QUrl::StrictMode).isValid(), qPrintable(url));
    QCOMPARE(withoutQuery(url), base);
    const QueryItems expected { { QStringLiteral("productId"), productCode }, { QStringLiteral("hash"), hash } };
    QCOMPARE(decodedQuery(url), expected);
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

    QTest::newRow("plus in e-mail, cyrillic name with a space")
        << QStringLiteral("ivan+shop@example.com") << QStringLiteral("Иван Петров") << QStringLiteral("qiwi")
        << QStringLiteral("9123456789") << kProductCode << QStringLiteral("Zx9#salt")
        << QStringLiteral("8b631cecb7cf79c9766bb4079696020416b0f47b");
    QTest::newRow("ampersand and hash in values")
        << QStringLiteral("a&b@example.com") << QStringLiteral("Tom #1 & Co") << QStringLiteral("sber")
        << QStringLiteral("9000000000") << QStringLiteral("P&Q#R") << QStringLiteral("salt")
        << QStringLiteral("8553cbc416a17af3960d04ea2b71fc6074ba9d85");
    QTest::newRow("empty values") << QString() << QString() << QString() << QString() << QString()
                                  << QStringLiteral("salt")
                                  << QStringLiteral("b295d117135a9763da282e7dae73a5ca7d3e5b11");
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

    const QString base = QStringLiteral("http://127.0.0.1:8077/exchange/distr/create/");
    const QString url = orderQueryUrl(base, { email, name, paySystem, phone, productCode }, salt);

    // Strictly valid: nothing left raw that a server would cut short or read differently.
    QVERIFY2(QUrl(url, QUrl::StrictMode).isValid(), qPrintable(url));
    QCOMPARE(withoutQuery(url), base);
    const QueryItems expected { { QStringLiteral("email"), email },           { QStringLiteral("name"), name },
                                { QStringLiteral("paysystem"), paySystem },   { QStringLiteral("phone"), phone },
                                { QStringLiteral("productId"), productCode }, { QStringLiteral("hash"), hash } };
    QCOMPARE(decodedQuery(url), expected);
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

QTEST_GUILESS_MAIN(TestShopQueries)
#include "tst_shopqueries.moc"
