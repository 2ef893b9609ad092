#include "orderreply.h"

#include <QtTest>

namespace {

QByteArray withNul(const char* before, const char* after)
{
    QByteArray body(before);
    body.append('\0');
    body.append(after);
    return body;
}

} // namespace

class TestOrderReply : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void summaryText_data();
    void summaryText();
    void instructions_data();
    void instructions();
};

void TestOrderReply::parse_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("orderId");
    QTest::addColumn<QString>("paymentUrl");

    const QString payUrl = QStringLiteral("http://127.0.0.1:8077/pay?order=123456&sum=1990");

    QTest::newRow("good reply") << QByteArray(R"({"data":{"orderId":123456,"paySystemFrameUrl":)"
                                              R"("http://127.0.0.1:8077/pay?order=123456&sum=1990"}})")
                                << 123456 << payUrl;
    QTest::newRow("other members ignored")
        << QByteArray(R"({"status":"ok","orderId":9,"data":{"extra":[1,2],"orderId":7,"paySystemFrameUrl":"u"}})") << 7
        << QStringLiteral("u");
    QTest::newRow("orderId a string of digits")
        << QByteArray(R"({"data":{"orderId":"123456","paySystemFrameUrl":"u"}})") << 123456 << QStringLiteral("u");
    QTest::newRow("orderId digits with leading zeros") << QByteArray(R"({"data":{"orderId":"007"}})") << 7 << QString();
    QTest::newRow("orderId string int max")
        << QByteArray(R"({"data":{"orderId":"2147483647"}})") << 2147483647 << QString();
    QTest::newRow("orderId string past int") << QByteArray(R"({"data":{"orderId":"2147483648"}})") << 0 << QString();
    QTest::newRow("orderId string with a sign") << QByteArray(R"({"data":{"orderId":"+42"}})") << 0 << QString();
    QTest::newRow("orderId string negative") << QByteArray(R"({"data":{"orderId":"-42"}})") << 0 << QString();
    QTest::newRow("orderId string with a space") << QByteArray(R"({"data":{"orderId":"42 "}})") << 0 << QString();
    QTest::newRow("orderId string with a letter") << QByteArray(R"({"data":{"orderId":"42a"}})") << 0 << QString();
    QTest::newRow("orderId string with a fraction") << QByteArray(R"({"data":{"orderId":"42.0"}})") << 0 << QString();
    QTest::newRow("orderId string of Arabic-Indic digits")
        << QByteArray(R"({"data":{"orderId":"٤٢"}})") << 0 << QString();
    QTest::newRow("orderId empty string") << QByteArray(R"({"data":{"orderId":""}})") << 0 << QString();
    QTest::newRow("orderId zero") << QByteArray(R"({"data":{"orderId":0,"paySystemFrameUrl":"u"}})") << 0
                                  << QStringLiteral("u");
    QTest::newRow("orderId string zero") << QByteArray(R"({"data":{"orderId":"0"}})") << 0 << QString();
    QTest::newRow("orderId missing") << QByteArray(R"({"data":{"paySystemFrameUrl":"u"}})") << 0 << QStringLiteral("u");
    QTest::newRow("orderId 2^31") << QByteArray(R"({"data":{"orderId":2147483648}})") << 0 << QString();
    QTest::newRow("orderId int max") << QByteArray(R"({"data":{"orderId":2147483647}})") << 2147483647 << QString();
    QTest::newRow("orderId below int min") << QByteArray(R"({"data":{"orderId":-2147483649}})") << 0 << QString();
    QTest::newRow("orderId fraction") << QByteArray(R"({"data":{"orderId":1.5}})") << 0 << QString();
    QTest::newRow("orderId integral exponent") << QByteArray(R"({"data":{"orderId":1e3}})") << 1000 << QString();
    QTest::newRow("orderId negative") << QByteArray(R"({"data":{"orderId":-5}})") << 0 << QString();
    QTest::newRow("orderId int min") << QByteArray(R"({"data":{"orderId":-2147483648}})") << 0 << QString();
    QTest::newRow("orderId true") << QByteArray(R"({"data":{"orderId":true}})") << 0 << QString();
    QTest::newRow("orderId null") << QByteArray(R"({"data":{"orderId":null}})") << 0 << QString();
    QTest::newRow("payment URL missing") << QByteArray(R"({"data":{"orderId":42}})") << 42 << QString();
    QTest::newRow("payment URL a number")
        << QByteArray(R"({"data":{"orderId":42,"paySystemFrameUrl":5}})") << 42 << QString();
    QTest::newRow("payment URL an object")
        << QByteArray(R"({"data":{"orderId":42,"paySystemFrameUrl":{"url":"u"}}})") << 42 << QString();
    QTest::newRow("payment URL in utf-8")
        << QByteArray(R"({"data":{"orderId":1,"paySystemFrameUrl":"http://оплата.example/счёт"}})") << 1
        << QStringLiteral("http://оплата.example/счёт");
    QTest::newRow("members outside data") << QByteArray(R"({"orderId":42,"paySystemFrameUrl":"u"})") << 0 << QString();
    QTest::newRow("data not an object") << QByteArray(R"({"data":[42,"u"]})") << 0 << QString();
    QTest::newRow("array at top level") << QByteArray(R"([{"data":{"orderId":42,"paySystemFrameUrl":"u"}}])") << 0
                                        << QString();
    QTest::newRow("not JSON") << QByteArray("<html><body>502 Bad Gateway</body></html>") << 0 << QString();
    QTest::newRow("truncated JSON") << QByteArray(R"({"data":{"orderId":42,"paySystemFrameUrl":"u")") << 0 << QString();
    QTest::newRow("empty body") << QByteArray() << 0 << QString();
    QTest::newRow("NUL after the object")
        << withNul(R"({"data":{"orderId":42,"paySystemFrameUrl":"u"}})", "trailing garbage") << 42
        << QStringLiteral("u");
    QTest::newRow("NUL inside the object")
        << withNul(R"({"data":{"orderId":4)", R"(2,"paySystemFrameUrl":"u"}})") << 0 << QString();
}

void TestOrderReply::parse()
{
    QFETCH(QByteArray, body);
    QFETCH(int, orderId);
    QFETCH(QString, paymentUrl);

    const OrderReply reply = parseOrderReply(body);
    QCOMPARE(reply.orderId, orderId);
    QCOMPARE(reply.paymentUrl, paymentUrl);
}

void TestOrderReply::summaryText_data()
{
    QTest::addColumn<int>("orderId");
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("expected");

    QTest::newRow("order number") << 123456 << QStringLiteral("1990")
                                  << QStringLiteral("<br/>Номер заказа: 123456<br/>Сумма к оплате: 1990 руб.");
    QTest::newRow("short order number") << 7 << QStringLiteral("990")
                                        << QStringLiteral("<br/>Номер заказа: 7<br/>Сумма к оплате: 990 руб.");
}

void TestOrderReply::summaryText()
{
    QFETCH(int, orderId);
    QFETCH(QString, price);
    QFETCH(QString, expected);

    QCOMPARE(orderSummaryText(orderId, price), expected);
}

void TestOrderReply::instructions_data()
{
    QTest::addColumn<QString>("paySystem");
    QTest::addColumn<bool>("sberbank");

    QTest::newRow("sber") << QStringLiteral("sber") << true;
    QTest::newRow("qiwi") << QStringLiteral("qiwi") << false;
    QTest::newRow("paypal") << QStringLiteral("paypal") << false;
    QTest::newRow("yandexmoney") << QStringLiteral("yandexmoney") << false;
    QTest::newRow("upper-case SBER") << QStringLiteral("SBER") << false;
}

void TestOrderReply::instructions()
{
    QFETCH(QString, paySystem);
    QFETCH(bool, sberbank);

    const QString phone = QStringLiteral("8 800 000-00-00");
    const QString email = QStringLiteral("support@zavix.example");
    const QString expected = sberbank
        ? QStringLiteral(
            "Пожалуйста, запомните, или запишите номер заказа, и оплатите его через мобильное приложение "
            "Сбербанк.Онлайн, на сайте, в терминале самообслуживания, или ближайшем отделении. При оплате найдите, или "
            "выберите получателя платежа «ZAVIX».\n\nОстались вопросы? Свяжитесь с нами по телефону: 8 800 000-00-00 "
            "или напишите на почту: support@zavix.example")
        : QStringLiteral(
            "Пожалуйста, запомните, или запишите номер заказа. Нажмите «Оплатить» для перехода на сайт "
            "платежной системы. Для удобства, мы отправили на вашу почту подробную информацию.\n\nОстались "
            "вопросы? Свяжитесь с нами по телефону: 8 800 000-00-00 или напишите на почту: "
            "support@zavix.example\n\nКак правило, мы получаем подтверждение оплаты в течение 1 часа.");
    QCOMPARE(orderInstructions(paySystem, phone, email), expected);
}

QTEST_GUILESS_MAIN(TestOrderReply)
#include "tst_orderreply.moc"
