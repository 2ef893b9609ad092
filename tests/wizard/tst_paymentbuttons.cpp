#include "paymentbuttons.h"
#include "paymentmethods.h"

#include <QtTest>

class TestPaymentButtons : public QObject
{
    Q_OBJECT

private slots:
    void oneButtonForEachMethod();
    void lookup_data();
    void lookup();
    void buttonStyles();
};

// A method without a button could not be chosen; a button without a method would send a key the
// shop does not know.
void TestPaymentButtons::oneButtonForEachMethod()
{
    QStringList methodKeys;
    for (const PaymentMethod& method : paymentMethods())
        methodKeys << method.key;
    QStringList buttonKeys;
    for (const PaymentButton& button : paymentButtons())
        buttonKeys << button.methodKey;
    QCOMPARE(buttonKeys, methodKeys);
}

void TestPaymentButtons::lookup_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expectedKey");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("picture");

    // clang-format off
    QTest::newRow("card")                           << "card"        << "card"        << "pmCardPB"   << "bkLabel";
    QTest::newRow("qiwi")                           << "qiwi"        << "qiwi"        << "pmQiwiPB"   << "qiwiLabel";
    QTest::newRow("paypal")                         << "paypal"      << "paypal"      << "pmPayPalPB" << "ppLabel";
    QTest::newRow("sms")                            << "sms"         << "sms"         << "pmSmsPB"    << "smsLabel";
    QTest::newRow("sber")                           << "sber"        << "sber"        << "pmSberPB"   << "sberLabel";
    QTest::newRow("yandexmoney")                    << "yandexmoney" << "yandexmoney" << "pmYadPB"    << "yanLabel";
    QTest::newRow("unknown key falls back to card") << "bitcoin"     << "card"        << "pmCardPB"   << "bkLabel";
    QTest::newRow("empty key falls back to card")   << ""            << "card"        << "pmCardPB"   << "bkLabel";
    // clang-format on
}

void TestPaymentButtons::lookup()
{
    QFETCH(QString, key);
    QFETCH(QString, expectedKey);
    QFETCH(QString, button);
    QFETCH(QString, picture);

    const PaymentButton& found = paymentButton(key);
    QCOMPARE(found.methodKey, expectedKey);
    QCOMPARE(found.buttonName, button);
    QCOMPARE(found.pictureName, picture);
}

void TestPaymentButtons::buttonStyles()
{
    QCOMPARE(chosenPaymentButtonStyle(),
             QStringLiteral("QPushButton {border: 1px solid #ccd1db; background-color: #dde5ef;font-size: 10px;}"));
    QCOMPARE(plainPaymentButtonStyle(),
             QStringLiteral("QPushButton {border: 1px solid #ccd1db; background-color: #fbfbfb;font-size: 10px;}"));
}

QTEST_GUILESS_MAIN(TestPaymentButtons)
#include "tst_paymentbuttons.moc"
