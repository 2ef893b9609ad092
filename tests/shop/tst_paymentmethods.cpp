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
    void buttonStyles();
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
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("name");

    QTest::newRow("card") << QStringLiteral("card") << QStringLiteral("card") << QStringLiteral("pmCardPB")
                          << QStringLiteral("bkLabel") << QStringLiteral("Банковские карты");
    QTest::newRow("qiwi") << QStringLiteral("qiwi") << QStringLiteral("qiwi") << QStringLiteral("pmQiwiPB")
                          << QStringLiteral("qiwiLabel") << QStringLiteral("QIWI Кошелек");
    QTest::newRow("paypal") << QStringLiteral("paypal") << QStringLiteral("paypal") << QStringLiteral("pmPayPalPB")
                            << QStringLiteral("ppLabel") << QStringLiteral("PayPal");
    QTest::newRow("sms") << QStringLiteral("sms") << QStringLiteral("sms") << QStringLiteral("pmSmsPB")
                         << QStringLiteral("smsLabel") << QStringLiteral("Смс оплата");
    QTest::newRow("sber") << QStringLiteral("sber") << QStringLiteral("sber") << QStringLiteral("pmSberPB")
                          << QStringLiteral("sberLabel") << QStringLiteral("Платежи Сбербанк");
    QTest::newRow("yandexmoney") << QStringLiteral("yandexmoney") << QStringLiteral("yandexmoney")
                                 << QStringLiteral("pmYadPB") << QStringLiteral("yanLabel")
                                 << QStringLiteral("Яндекс.Деньги");
    QTest::newRow("unknown key falls back to card")
        << QStringLiteral("bitcoin") << QStringLiteral("card") << QStringLiteral("pmCardPB")
        << QStringLiteral("bkLabel") << QStringLiteral("Банковские карты");
    QTest::newRow("empty key falls back to card") << QString() << QStringLiteral("card") << QStringLiteral("pmCardPB")
                                                  << QStringLiteral("bkLabel") << QStringLiteral("Банковские карты");
}

void TestPaymentMethods::lookup()
{
    QFETCH(QString, key);
    QFETCH(QString, expectedKey);
    QFETCH(QString, button);
    QFETCH(QString, picture);
    QFETCH(QString, name);

    const PaymentMethod& method = paymentMethod(key);
    QCOMPARE(method.key, expectedKey);
    QCOMPARE(method.buttonName, button);
    QCOMPARE(method.pictureName, picture);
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

void TestPaymentMethods::buttonStyles()
{
    QCOMPARE(chosenPaymentButtonStyle(),
             QStringLiteral("QPushButton {border: 1px solid #ccd1db; background-color: #dde5ef;font-size: 10px;}"));
    QCOMPARE(plainPaymentButtonStyle(),
             QStringLiteral("QPushButton {border: 1px solid #ccd1db; background-color: #fbfbfb;font-size: 10px;}"));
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
