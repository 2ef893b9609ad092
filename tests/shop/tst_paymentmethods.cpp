#include "paymentmethods.h"

#include <QtTest>

class TestPaymentMethods : public QObject
{
    Q_OBJECT

private slots:
    void methodsInButtonOrder();
    void lookup_data();
    void lookup();
    void descriptionsAreSeparateParagraphs();
    void expiry_data();
    void expiry();
    void expiryYears_data();
    void expiryYears();
};

void TestPaymentMethods::methodsInButtonOrder()
{
    QStringList keys;
    for (const PaymentMethod& method : paymentMethods())
        keys << method.key;
    QCOMPARE(keys,
             QStringList({ QStringLiteral("card"), QStringLiteral("qiwi"), QStringLiteral("paypal"),
                           QStringLiteral("sms"), QStringLiteral("sber"), QStringLiteral("yandexmoney") }));
}

void TestPaymentMethods::lookup_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expectedKey");
    QTest::addColumn<QString>("name");

    // clang-format off
    QTest::newRow("card")                           << "card"        << "card"        << "Банковские карты";
    QTest::newRow("qiwi")                           << "qiwi"        << "qiwi"        << "QIWI Кошелек";
    QTest::newRow("paypal")                         << "paypal"      << "paypal"      << "PayPal";
    QTest::newRow("sms")                            << "sms"         << "sms"         << "Смс оплата";
    QTest::newRow("sber")                           << "sber"        << "sber"        << "Платежи Сбербанк";
    QTest::newRow("yandexmoney")                    << "yandexmoney" << "yandexmoney" << "Яндекс.Деньги";
    QTest::newRow("unknown key falls back to card") << "bitcoin"     << "card"        << "Банковские карты";
    QTest::newRow("empty key falls back to card")   << ""            << "card"        << "Банковские карты";
    // clang-format on
}

void TestPaymentMethods::lookup()
{
    QFETCH(QString, key);
    QFETCH(QString, expectedKey);
    QFETCH(QString, name);

    const PaymentMethod& method = paymentMethod(key);
    QCOMPARE(method.key, expectedKey);
    QCOMPARE(method.name, name);
}

// psText is plain text: real line feeds, not the two characters "\n"; the Sberbank dash is U+2013.
void TestPaymentMethods::descriptionsAreSeparateParagraphs()
{
    for (const PaymentMethod& method : paymentMethods()) {
        const int paragraphs = method.description.count(QStringLiteral("\n\n")) + 1;
        QCOMPARE(paragraphs,
                 method.key == QLatin1String("paypal") || method.key == QLatin1String("yandexmoney") ? 1 : 2);
        QVERIFY(!method.description.contains(QLatin1String("\\n")));
    }
    QVERIFY(paymentMethod(QStringLiteral("sber"))
                .description.endsWith(QStringLiteral("Все, что вам нужно \u2013 ваш номер заказа.")));
    QVERIFY(paymentMethod(QStringLiteral("qiwi")).description.contains(QStringLiteral("браузера). \n\nДалее")));
}

void TestPaymentMethods::expiry_data()
{
    QTest::addColumn<QString>("year");
    QTest::addColumn<QString>("month");
    QTest::addColumn<QString>("expected");

    QTest::newRow("year then month") << QStringLiteral("19") << QStringLiteral("05") << QStringLiteral("1905");
    QTest::newRow("no month chosen") << QStringLiteral("19") << QString() << QStringLiteral("19");
    QTest::newRow("no year chosen") << QString() << QStringLiteral("05") << QStringLiteral("05");
    QTest::newRow("nothing chosen") << QString() << QString() << QString();
}

void TestPaymentMethods::expiry()
{
    QFETCH(QString, year);
    QFETCH(QString, month);
    QFETCH(QString, expected);

    QCOMPARE(cardExpiry(year, month), expected);
}

void TestPaymentMethods::expiryYears_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QStringList>("years");
    QTest::newRow("December 2026") << QDate(2026, 12, 12)
                                   << QStringList { QStringLiteral("26"), QStringLiteral("27"), QStringLiteral("28"),
                                                    QStringLiteral("29"), QStringLiteral("30"), QStringLiteral("31"),
                                                    QStringLiteral("32"), QStringLiteral("33"), QStringLiteral("34"),
                                                    QStringLiteral("35") };
    QTest::newRow("across a century") << QDate(2096, 1, 1)
                                      << QStringList { QStringLiteral("96"), QStringLiteral("97"), QStringLiteral("98"),
                                                       QStringLiteral("99"), QStringLiteral("00"), QStringLiteral("01"),
                                                       QStringLiteral("02"), QStringLiteral("03"), QStringLiteral("04"),
                                                       QStringLiteral("05") };
}

void TestPaymentMethods::expiryYears()
{
    QFETCH(QDate, today);
    QFETCH(QStringList, years);
    QCOMPARE(cardExpiryYears(today), years);
}

QTEST_GUILESS_MAIN(TestPaymentMethods)
#include "tst_paymentmethods.moc"
