#include "cardlibrary.h"
#include "standinvariables.h"
#include "wizardfixture.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QJsonValue>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

Q_DECLARE_METATYPE(ScriptedReply)

// Why a card payment cannot go through.
enum class CardTrouble { PaymentRefused, LibraryMissing };
Q_DECLARE_METATYPE(CardTrouble)

namespace {

const QString kProductCode = QStringLiteral("ORB77-ZKS-1220(EKEYdisc2)-1-1");
const QString kOrderPath = QStringLiteral("/exchange/distr/create/");
const QString kSupportContacts = QStringLiteral("Остались вопросы? Свяжитесь с нами по телефону: 8 800 555-35-35 или "
                                                "напишите на почту: help@zavix.test");
const QString kPaymentWarning
    = QStringLiteral("Во время оплаты произошла ошибка!\nПроверьте данные карты, или попробуйте позже.\n");
const QString kCardNumber = QStringLiteral("4111111111111111");
const QString kCardCvc = QStringLiteral("947");
const QString kPlantedCardLibrary = QStringLiteral(ZAVIX_TEST_PLANTEDCARDLIB_FILE);
// Where the system looks for a library named without a folder.
#ifdef Q_OS_WIN
constexpr char kSearchPathVariable[] = "PATH";
#else
constexpr char kSearchPathVariable[] = "LD_LIBRARY_PATH";
#endif

QString sha1Hex(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
}

QString generalInstruction()
{
    return QStringLiteral("Пожалуйста, запомните, или запишите номер заказа. Нажмите «Оплатить» для перехода на сайт "
                          "платежной системы. Для удобства, мы отправили на вашу почту подробную информацию.\n\n")
        + kSupportContacts + QStringLiteral("\n\nКак правило, мы получаем подтверждение оплаты в течение 1 часа.");
}

QString sberbankInstruction()
{
    return QStringLiteral("Пожалуйста, запомните, или запишите номер заказа, и оплатите его через мобильное приложение "
                          "Сбербанк.Онлайн, на сайте, в терминале самообслуживания, или ближайшем отделении. При "
                          "оплате найдите, или выберите получателя платежа «ZAVIX».\n\n")
        + kSupportContacts;
}

QByteArray orderBody(const QByteArray& data)
{
    return "{\"status\":\"ok\",\"data\":" + data + "}";
}

// Keeps every debug line while it lives, passing each on to the test's own handler; a failing
// check that leaves the test early still puts the handler back.
class DebugCapture
{
public:
    DebugCapture()
    {
        active = this;
        previous = qInstallMessageHandler(capture);
    }
    ~DebugCapture()
    {
        qInstallMessageHandler(previous);
        active = nullptr;
    }

    QStringList lines;

private:
    static void capture(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        active->lines.append(message);
        active->previous(type, context, message);
    }

    static DebugCapture* active;
    QtMessageHandler previous = nullptr;
};

DebugCapture* DebugCapture::active = nullptr;

} // namespace

class TestPurchasePath : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void orderQueryIsSignedOverTheRawValues_data();
    void orderQueryIsSignedOverTheRawValues();
    void orderReplyFillsTheCompleteScreen_data();
    void orderReplyFillsTheCompleteScreen();
    void failedOrderShowsTheErrorScreen_data();
    void failedOrderShowsTheErrorScreen();
    void smsOrderReplyGoesStraightToTheDownload();
    void onePressCreatesAtMostOneOrder_data();
    void onePressCreatesAtMostOneOrder();
    void payButtonOpensThePageAndDownloads_data();
    void payButtonOpensThePageAndDownloads();

    void cardContextIsSplitIntoPieces_data();
    void cardContextIsSplitIntoPieces();
    void cardLibraryReceivesOrderAndCard_data();
    void cardLibraryReceivesOrderAndCard();
    void cardPaymentTroubleWarnsAndStays_data();
    void cardPaymentTroubleWarnsAndStays();
    void acceptedCardPaymentDownloads();
    void cardFieldsAreEmptyAfterThePayment_data();
    void cardFieldsAreEmptyAfterThePayment();
    void plantedCardLibraryIsNeverLoaded_data();
    void plantedCardLibraryIsNeverLoaded();
    void cardPaymentWithNoLibraryBeside();
    void cardNumberAndCvcKeepTheCursorAtTheEnd();
    void cardDataNeverLeavesTheWindow();
    void typedValuesStayOutOfTheDebugOutput_data();
    void typedValuesStayOutOfTheDebugOutput();

    void smsPhoneNeedsTenDigits();
    void clickIntoEmptySmsPhoneLandsOnTheFirstDigit();

private:
    bool openAtOrderComplete(const char* methodButton);
    bool openAtCardPanel(const QByteArray& context, int paymentResult);
    void fillCard(const QString& year, const QString& month, const QString& holder = QStringLiteral("IVAN PETROV"));
    void payLater();

    std::unique_ptr<WizardFixture> fixture;
    ScriptedReply orderReply;
    int refusedSignatures = 0;
};

void TestPurchasePath::init()
{
    fixture = std::make_unique<WizardFixture>();
    refusedSignatures = 0;

    orderReply = ScriptedReply::text(
        200, orderBody("{\"orderId\":123456,\"paySystemFrameUrl\":\"http://pay.zavix.test/order/123456\"}"),
        "application/json");
    // The shop's side of the signature: the parameters as a form reader decodes them, the hash last.
    fixture->server().setHandler(kOrderPath.toLatin1(), [this](const RecordedRequest& request) {
        QString signedText;
        QString hash;
        for (const auto& item : WizardFixture::formItems(request)) {
            if (item.first == QLatin1String("hash"))
                hash = item.second;
            else
                signedText += item.second;
        }
        if (hash != sha1Hex(signedText + WizardFixture::signatureSalt())) {
            ++refusedSignatures;
            return ScriptedReply::text(403, "bad signature");
        }
        return orderReply;
    });
}

void TestPurchasePath::cleanup()
{
    fixture.reset();
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

bool TestPurchasePath::openAtOrderComplete(const char* methodButton)
{
    return fixture->openAtPaymentMethods(fixture->platform()) && fixture->toOrderComplete(methodButton);
}

bool TestPurchasePath::openAtCardPanel(const QByteArray& context, int paymentResult)
{
    if (!fixture->openAtPaymentMethods(fixture->recordingCardPlatform(context, paymentResult)))
        return false;
    // No method clicked: the card is the method the form starts with.
    fixture->click("nextPushButton");
    return fixture->window()->stepCounter() == 4 && fixture->panelOnTop("cardWidget");
}

void TestPurchasePath::fillCard(const QString& year, const QString& month, const QString& holder)
{
    fixture->type("cardNumber", kCardNumber);
    fixture->type("cardHolder", holder);
    fixture->type("cardCVC", kCardCvc);
    auto* years = fixture->widget<QComboBox>("cardYearComboBox");
    auto* months = fixture->widget<QComboBox>("cardMonthComboBox");
    years->setCurrentIndex(years->findText(year));
    months->setCurrentIndex(months->findText(month));
}

// The click runs inside the application's event loop, so the wizard's quit after the download
// cannot be missed.
void TestPurchasePath::payLater()
{
    QPushButton* button = fixture->widget<QPushButton>("nextPushButton");
    QTimer::singleShot(0, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });
}

void TestPurchasePath::orderQueryIsSignedOverTheRawValues_data()
{
    QTest::addColumn<QByteArray>("methodButton");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("firstName");
    QTest::addColumn<QString>("lastName");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("smsPhone");
    QTest::addColumn<QByteArray>("emailOnTheWire");

    QTest::newRow("qiwi, e-mail with a plus")
        << QByteArray("pmQiwiPB") << "qiwi"
        << "Иван"
        << "Петров"
        << "ivan+shop@example.com" << QString() << QByteArray("ivan%2Bshop@example.com");
    QTest::newRow("paypal, Latin name") << QByteArray("pmPayPalPB") << "paypal"
                                        << "John"
                                        << "Smith-Jones"
                                        << "john.smith@example.co" << QString() << QByteArray("john.smith@example.co");
    QTest::newRow("sber, first name with a space")
        << QByteArray("pmSberPB") << "sber"
        << "Анна Мария"
        << "Ёлкина"
        << "anna_maria@mail.ru" << QString() << QByteArray("anna_maria@mail.ru");
    QTest::newRow("yandexmoney, e-mail with a percent sign")
        << QByteArray("pmYadPB") << "yandexmoney"
        << "Иван"
        << "Петров"
        << "ivan%20shop@example.com" << QString() << QByteArray("ivan%2520shop@example.com");
    QTest::newRow("sms, its own phone") << QByteArray("pmSmsPB") << "sms"
                                        << "Иван"
                                        << "Петров"
                                        << "ivan+sms@example.com"
                                        << "9001112233" << QByteArray("ivan%2Bsms@example.com");
}

void TestPurchasePath::orderQueryIsSignedOverTheRawValues()
{
    QFETCH(QByteArray, methodButton);
    QFETCH(QString, key);
    QFETCH(QString, firstName);
    QFETCH(QString, lastName);
    QFETCH(QString, email);
    QFETCH(QString, smsPhone);
    QFETCH(QByteArray, emailOnTheWire);

    QVERIFY(fixture->openAtPaymentMethods(fixture->platform(),
                                          { firstName, lastName, email, QStringLiteral("9123456789") }));
    fixture->click(methodButton.constData());
    QCOMPARE(fixture->window()->chosenPaySystem(), key);
    fixture->click("nextPushButton");

    QString phone = QStringLiteral("9123456789");
    if (smsPhone.isEmpty()) {
        // While the order is out, neither button can start it again.
        QVERIFY(!fixture->widget<QWidget>("nextPushButton")->isEnabled());
        QVERIFY(!fixture->widget<QWidget>("noGoPV")->isEnabled());
        QCOMPARE(fixture->window()->stepCounter(), 3);
        QTRY_COMPARE(fixture->orderRequests().size(), 1);
    } else {
        QCOMPARE(fixture->window()->stepCounter(), 4);
        QVERIFY(fixture->panelOnTop("payMethodSms"));
        QCOMPARE(fixture->widget<QPushButton>("nextPushButton")->text(), QStringLiteral("Оплатить заказ"));
        QVERIFY(fixture->orderRequests().isEmpty());
        fixture->type("phoneEditSms", smsPhone);
        phone = smsPhone;
        // The SMS order's reply starts the download, which ends with the wizard quitting.
        payLater();
        QCOMPARE(WizardFixture::waitForQuit(), 0);
        QCOMPARE(fixture->orderRequests().size(), 1);
    }

    const QString name = firstName + QLatin1Char(' ') + lastName;
    const QList<QPair<QString, QString>> expected {
        { QStringLiteral("email"), email },
        { QStringLiteral("name"), name },
        { QStringLiteral("paysystem"), key },
        { QStringLiteral("phone"), phone },
        { QStringLiteral("productId"), kProductCode },
        { QStringLiteral("hash"), sha1Hex(email + name + key + phone + kProductCode + WizardFixture::signatureSalt()) }
    };
    QCOMPARE(WizardFixture::formItems(fixture->orderRequests().first()), expected);
    QCOMPARE(fixture->orderRequests().first().method, QByteArray("GET"));
    // Only what would change the query's meaning is encoded: "@" and the product code's
    // parentheses reach the shop as they stand.
    const QByteArray target = fixture->orderRequests().first().target;
    QVERIFY2(target.contains("?email=" + emailOnTheWire + "&name="), target.constData());
    QVERIFY2(target.contains("&productId=ORB77-ZKS-1220(EKEYdisc2)-1-1&hash="), target.constData());

    if (smsPhone.isEmpty())
        QTRY_VERIFY(fixture->panelOnTop("completeOrderWidget"));
    else
        QTRY_COMPARE(fixture->installerRequests().size(), 1);
    QVERIFY(!fixture->widget<QWidget>("errorStepWidget")->isVisible());
    QCOMPARE(refusedSignatures, 0);
    QCOMPARE(fixture->orderRequests().size(), 1);
}

void TestPurchasePath::orderReplyFillsTheCompleteScreen_data()
{
    QTest::addColumn<QByteArray>("methodButton");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("orderNumber");
    QTest::addColumn<QString>("paymentUrl");
    QTest::addColumn<QByteArray>("picture");
    QTest::addColumn<QString>("methodName");
    QTest::addColumn<bool>("sberbank");

    const QString url = QStringLiteral("http://pay.zavix.test/order/123456");
    QTest::newRow("qiwi, orderId an integer")
        << QByteArray("pmQiwiPB")
        << orderBody("{\"orderId\":123456,\"paySystemFrameUrl\":\"http://pay.zavix.test/order/123456\"}") << 123456
        << url << QByteArray("qiwiLabel") << "QIWI Кошелек" << false;
    QTest::newRow("paypal, orderId a string of digits")
        << QByteArray("pmPayPalPB")
        << orderBody("{\"orderId\":\"123456\",\"paySystemFrameUrl\":\"http://pay.zavix.test/order/123456\"}") << 123456
        << url << QByteArray("ppLabel") << "PayPal" << false;
    QTest::newRow("sber, orderId an integer")
        << QByteArray("pmSberPB")
        << orderBody("{\"orderId\":123456,\"paySystemFrameUrl\":\"http://pay.zavix.test/order/123456\"}") << 123456
        << url << QByteArray("sberLabel") << "Платежи Сбербанк" << true;
    QTest::newRow("yandexmoney, payment URL missing")
        << QByteArray("pmYadPB") << orderBody("{\"orderId\":77}") << 77 << QString() << QByteArray("yanLabel")
        << "Яндекс.Деньги" << false;
    QTest::newRow("qiwi, payment URL not a string")
        << QByteArray("pmQiwiPB") << orderBody("{\"orderId\":5,\"paySystemFrameUrl\":42}") << 5 << QString()
        << QByteArray("qiwiLabel") << "QIWI Кошелек" << false;
}

void TestPurchasePath::orderReplyFillsTheCompleteScreen()
{
    QFETCH(QByteArray, methodButton);
    QFETCH(QByteArray, body);
    QFETCH(int, orderNumber);
    QFETCH(QString, paymentUrl);
    QFETCH(QByteArray, picture);
    QFETCH(QString, methodName);
    QFETCH(bool, sberbank);

    orderReply = ScriptedReply::text(200, body, "application/json");
    QVERIFY(openAtOrderComplete(methodButton.constData()));

    QCOMPARE(fixture->window()->stepCounter(), 5);
    QCOMPARE(fixture->widget<QLabel>("titleLabel")->text(), QStringLiteral("Вы успешно оформили заказ"));
    QCOMPARE(fixture->widget<QLabel>("aboutLabel")->text(),
             QStringLiteral("<br/>Номер заказа: ") + QString::number(orderNumber)
                 + QStringLiteral("<br/>Сумма к оплате: 1560 руб."));
    QCOMPARE(fixture->window()->orderPaymentPageUrl(), paymentUrl);

    const QString pictureSheet = fixture->widget<QLabel>(picture.constData())->styleSheet();
    QVERIFY(!pictureSheet.isEmpty());
    QCOMPARE(fixture->widget<QLabel>("psLabel")->styleSheet(), pictureSheet);
    if (!sberbank)
        QVERIFY(pictureSheet != fixture->widget<QLabel>("sberLabel")->styleSheet());
    QCOMPARE(fixture->widget<QLabel>("psName")->text(), methodName);
    QCOMPARE(fixture->widget<QLabel>("psNameLabel")->text(), methodName);
    QCOMPARE(fixture->widget<QLabel>("orderCompLabel")->text(),
             sberbank ? sberbankInstruction() : generalInstruction());

    auto* next = fixture->widget<QPushButton>("nextPushButton");
    QCOMPARE(next->text(), QStringLiteral("Оплатить"));
    QVERIFY(next->isEnabled());
    QVERIFY(next->isVisible());
    for (const char* hidden : { "noGoPV", "offButtonBg_2", "smallLabel", "errorStepWidget" })
        QVERIFY2(!fixture->widget<QWidget>(hidden)->isVisible(), hidden);

    QTRY_COMPARE(fixture->pageViewPaths().count(QStringLiteral("/screen-7")), 1);
    QVERIFY(!fixture->pageViewPaths().contains(QStringLiteral("/screen-6")));
    for (const RecordedRequest& hit : fixture->pageViews()) {
        if (hit.query().queryItemValue(QStringLiteral("dp")) == QLatin1String("/screen-7"))
            QCOMPARE(hit.query().queryItemValue(QStringLiteral("dt"), QUrl::FullyDecoded),
                     QStringLiteral("Thank you page"));
    }
    QVERIFY(fixture->installerRequests().isEmpty());
}

void TestPurchasePath::failedOrderShowsTheErrorScreen_data()
{
    QTest::addColumn<QByteArray>("methodButton");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    const QByteArray goodBody = orderBody("{\"orderId\":1}");
    QTest::newRow("qiwi, server error") << QByteArray("pmQiwiPB") << 500 << goodBody;
    QTest::newRow("sber, not found") << QByteArray("pmSberPB") << 404 << goodBody;
    QTest::newRow("sms, server error") << QByteArray("pmSmsPB") << 500 << goodBody;
    // A reply that names no order is no order, whatever its status says.
    QTest::newRow("paypal, body not JSON") << QByteArray("pmPayPalPB") << 200 << QByteArray("<html>order taken</html>");
    QTest::newRow("qiwi, empty body") << QByteArray("pmQiwiPB") << 200 << QByteArray();
    QTest::newRow("sber, orderId missing")
        << QByteArray("pmSberPB") << 200 << orderBody("{\"paySystemFrameUrl\":\"http://pay.zavix.test/order/1\"}");
    QTest::newRow("sber, orderId zero") << QByteArray("pmSberPB") << 200 << orderBody("{\"orderId\":0}");
    QTest::newRow("yandexmoney, orderId negative") << QByteArray("pmYadPB") << 200 << orderBody("{\"orderId\":-7}");
    QTest::newRow("qiwi, orderId past int") << QByteArray("pmQiwiPB") << 200 << orderBody("{\"orderId\":4294967296}");
    QTest::newRow("paypal, orderId not a number")
        << QByteArray("pmPayPalPB") << 200 << orderBody("{\"orderId\":\"N/A\"}");
    QTest::newRow("qiwi, data not an object") << QByteArray("pmQiwiPB") << 200 << QByteArray("{\"data\":[123456]}");
}

void TestPurchasePath::failedOrderShowsTheErrorScreen()
{
    QFETCH(QByteArray, methodButton);
    QFETCH(int, status);
    QFETCH(QByteArray, body);

    orderReply = ScriptedReply::text(status, body, "application/json");
    QVERIFY(fixture->openAtPaymentMethods(fixture->platform()));
    fixture->click(methodButton.constData());
    fixture->click("nextPushButton");
    const bool sms = methodButton == "pmSmsPB";
    if (sms) {
        fixture->type("phoneEditSms", QStringLiteral("9001112233"));
        fixture->click("nextPushButton");
    }
    const QString title = fixture->widget<QLabel>("titleLabel")->text();
    const QString about = fixture->widget<QLabel>("aboutLabel")->text();

    QTRY_VERIFY(fixture->widget<QWidget>("errorStepWidget")->isVisible());
    QCOMPARE(fixture->widget<QLabel>("titleLabel_5")->text(), title);
    QCOMPARE(fixture->widget<QLabel>("aboutLabel_5")->text(), about);
    QVERIFY(!fixture->widget<QWidget>("nextPushButton")->isEnabled());
    QVERIFY(!fixture->widget<QWidget>("noGoPV")->isEnabled());
    QCOMPARE(fixture->window()->stepCounter(), sms ? 4 : 3);
    QVERIFY(!fixture->panelOnTop("completeOrderWidget"));
    QVERIFY(!fixture->pageViewPaths().contains(QStringLiteral("/screen-7")));
    QVERIFY(fixture->installerRequests().isEmpty());
    QCOMPARE(refusedSignatures, 0);
}

void TestPurchasePath::smsOrderReplyGoesStraightToTheDownload()
{
    orderReply = ScriptedReply::text(200, "this is not JSON {", "text/plain");
    QVERIFY(fixture->openAtPaymentMethods(fixture->platform()));
    fixture->click("pmSmsPB");
    fixture->click("nextPushButton");
    fixture->type("phoneEditSms", QStringLiteral("9001112233"));

    payLater();
    QCOMPARE(WizardFixture::waitForQuit(), 0);

    QCOMPARE(fixture->orderRequests().size(), 1);
    QCOMPARE(fixture->installerRequests().size(), 1);
    QTRY_VERIFY(QFile::exists(fixture->markerPath()));
    QCOMPARE(fixture->widget<QLabel>("titleLabel")->text(), QStringLiteral("Спасибо, что выбрали ZAVIX!"));
    QVERIFY(fixture->panelOnTop("progressWidget"));
    QVERIFY(!fixture->widget<QWidget>("errorStepWidget")->isVisible());
    QCOMPARE(fixture->window()->stepCounter(), 4);
    QTRY_VERIFY(fixture->pageViewPaths().contains(QStringLiteral("/screen-6")));
    QVERIFY(!fixture->pageViewPaths().contains(QStringLiteral("/screen-7")));
}

void TestPurchasePath::onePressCreatesAtMostOneOrder_data()
{
    QTest::addColumn<QByteArray>("methodButton");
    QTest::addColumn<ScriptedReply>("firstReply"); // to the first order request; any later one gets a good order

    ScriptedReply dropped;
    dropped.fault = ScriptedReply::CloseOnArrival;
    QTest::newRow("qiwi, connection dropped as the order arrives") << QByteArray("pmQiwiPB") << dropped;
    QTest::newRow("sms, connection dropped as the order arrives") << QByteArray("pmSmsPB") << dropped;
    // A redirect on the shop's own host is followed (see tst_networkfaults); to another host it is
    // not, and the order was not made.
    QTest::newRow("sber, order redirected to another host")
        << QByteArray("pmSberPB") << ScriptedReply::redirect("http://shop.elsewhere.test" + kOrderPath.toLatin1());
}

// Qt sends a GET again when the connection closes before the reply: the shop would create a
// second order. It must see one order request, and the wizard must not claim an order it lost.
void TestPurchasePath::onePressCreatesAtMostOneOrder()
{
    QFETCH(QByteArray, methodButton);
    QFETCH(ScriptedReply, firstReply);

    fixture->server().setHandler(kOrderPath.toLatin1(), [this, firstReply](const RecordedRequest&) {
        return fixture->orderRequests().size() == 1 ? firstReply : orderReply;
    });
    QVERIFY(fixture->openAtPaymentMethods(fixture->platform()));
    fixture->click(methodButton.constData());
    fixture->click("nextPushButton");
    if (methodButton == "pmSmsPB") {
        fixture->type("phoneEditSms", QStringLiteral("9001112233"));
        fixture->click("nextPushButton");
    }

    QTRY_VERIFY(fixture->widget<QWidget>("errorStepWidget")->isVisible());
    QCOMPARE(fixture->orderRequests().size(), 1);
    QVERIFY(!fixture->panelOnTop("completeOrderWidget"));
    QVERIFY(!fixture->widget<QWidget>("nextPushButton")->isEnabled());
    QVERIFY(!fixture->pageViewPaths().contains(QStringLiteral("/screen-7")));
    QVERIFY(fixture->installerRequests().isEmpty());
}

void TestPurchasePath::payButtonOpensThePageAndDownloads_data()
{
    QTest::addColumn<QByteArray>("paymentUrl");
    QTest::addColumn<QList<QUrl>>("opened");

    QTest::newRow("web page") << QByteArray("http://pay.zavix.test/order/123456?sum=1560")
                              << QList<QUrl> { QUrl(QStringLiteral("http://pay.zavix.test/order/123456?sum=1560")) };
    QTest::newRow("secure web page") << QByteArray("https://pay.zavix.test/order/1")
                                     << QList<QUrl> { QUrl(QStringLiteral("https://pay.zavix.test/order/1")) };
    QTest::newRow("local file") << QByteArray("file:///etc/passwd") << QList<QUrl>();
    QTest::newRow("empty") << QByteArray() << QList<QUrl>();
}

void TestPurchasePath::payButtonOpensThePageAndDownloads()
{
    QFETCH(QByteArray, paymentUrl);
    QFETCH(QList<QUrl>, opened);

    orderReply = ScriptedReply::text(
        200, orderBody("{\"orderId\":123456,\"paySystemFrameUrl\":\"" + paymentUrl + "\"}"), "application/json");
    QVERIFY(openAtOrderComplete("pmQiwiPB"));
    QCOMPARE(fixture->window()->orderPaymentPageUrl(), QString::fromUtf8(paymentUrl));
    QVERIFY(fixture->openedUrls().isEmpty());

    payLater();
    QCOMPARE(WizardFixture::waitForQuit(), 0);

    QCOMPARE(fixture->openedUrls(), opened);
    QCOMPARE(fixture->installerRequests().size(), 1);
    QTRY_VERIFY(QFile::exists(fixture->markerPath()));
    QCOMPARE(fixture->window()->stepCounter(), 6);
    QTRY_COMPARE(fixture->partnerRuns().size(), 1);
    QCOMPARE(fixture->pageViewPaths().count(QStringLiteral("/screen-7")), 1);
}

void TestPurchasePath::cardContextIsSplitIntoPieces_data()
{
    QTest::addColumn<QByteArray>("context");
    QTest::addColumn<QJsonValue>("piece1");
    QTest::addColumn<QJsonValue>("piece2");
    QTest::addColumn<QJsonValue>("piece3");

    const QJsonValue null(QJsonValue::Null);
    QTest::newRow("four pieces") << QByteArray("A|B|C|D") << QJsonValue(QStringLiteral("A"))
                                 << QJsonValue(QStringLiteral("B")) << QJsonValue(QStringLiteral("C|D"));
    QTest::newRow("empty pieces between")
        << QByteArray("|A||B") << QJsonValue(QStringLiteral("A")) << QJsonValue(QStringLiteral("B")) << null;
    QTest::newRow("one piece") << QByteArray("A") << QJsonValue(QStringLiteral("A")) << null << null;
    QTest::newRow("empty") << QByteArray() << null << null << null;
    QTest::newRow("three real pieces") << QByteArray("S-42|M-7|ORB77") << QJsonValue(QStringLiteral("S-42"))
                                       << QJsonValue(QStringLiteral("M-7")) << QJsonValue(QStringLiteral("ORB77"));
    // A library that fills the whole buffer without a NUL: the split stops inside the buffer.
    QTest::newRow("buffer filled") << QByteArray("FILL") << QJsonValue(QString(2047, QLatin1Char('F'))) << null << null;
}

void TestPurchasePath::cardContextIsSplitIntoPieces()
{
    QFETCH(QByteArray, context);
    QFETCH(QJsonValue, piece1);
    QFETCH(QJsonValue, piece2);
    QFETCH(QJsonValue, piece3);

    QVERIFY(openAtCardPanel(context, 3));
    fillCard(QStringLiteral("25"), QStringLiteral("12"));
    fixture->answerMessageBox(QMessageBox::Ok);
    fixture->click("nextPushButton");
    QCOMPARE(fixture->messageBoxes(), 1);

    const QList<QJsonObject> sends = fixture->cardCalls(QStringLiteral("cryptsend"));
    QCOMPARE(sends.size(), 1);
    QCOMPARE(sends.first().value(QStringLiteral("piece1")), piece1);
    QCOMPARE(sends.first().value(QStringLiteral("piece2")), piece2);
    QCOMPARE(sends.first().value(QStringLiteral("piece3")), piece3);
}

void TestPurchasePath::cardLibraryReceivesOrderAndCard_data()
{
    QTest::addColumn<QString>("firstName");
    QTest::addColumn<QString>("lastName");
    QTest::addColumn<QString>("nameForLibrary");
    QTest::addColumn<QString>("year");
    QTest::addColumn<QString>("month");
    QTest::addColumn<QString>("expiry");

    QTest::newRow("Cyrillic name, full expiry") << "Иван"
                                                << "Петров"
                                                << "???? ??????"
                                                << "27"
                                                << "05"
                                                << "2705";
    QTest::newRow("Latin name, no month chosen") << "John"
                                                 << "Smith"
                                                 << "John Smith"
                                                 << "27" << QString() << "27";
    QTest::newRow("mixed name, no year chosen") << "Anna"
                                                << "Ёлкина"
                                                << "Anna ??????" << QString() << "11"
                                                << "11";
}

void TestPurchasePath::cardLibraryReceivesOrderAndCard()
{
    QFETCH(QString, firstName);
    QFETCH(QString, lastName);
    QFETCH(QString, nameForLibrary);
    QFETCH(QString, year);
    QFETCH(QString, month);
    QFETCH(QString, expiry);

    QVERIFY(fixture->openAtPaymentMethods(
        fixture->recordingCardPlatform("S|M|P", 3),
        { firstName, lastName, QStringLiteral("ivan+card@example.com"), QStringLiteral("9123456789") }));
    fixture->click("nextPushButton");
    QVERIFY(fixture->panelOnTop("cardWidget"));
    QCOMPARE(fixture->widget<QPushButton>("nextPushButton")->text(), QStringLiteral("Оплатить"));
    QTRY_VERIFY(fixture->pageViewPaths().contains(QStringLiteral("/screen-6")));

    const QList<QJsonObject> prepares = fixture->cardCalls(QStringLiteral("first_method"));
    QCOMPARE(prepares.size(), 1);
    const QJsonObject prepare = prepares.first();
    const double window = static_cast<double>(fixture->window()->winId());
    QCOMPARE(prepare.value(QStringLiteral("window")).toDouble(), window);
    QCOMPARE(prepare.value(QStringLiteral("name")).toString(), nameForLibrary);
    QCOMPARE(prepare.value(QStringLiteral("phone")).toString(), QStringLiteral("79123456789"));
    QCOMPARE(prepare.value(QStringLiteral("email")).toString(), QStringLiteral("ivan+card@example.com"));
    QCOMPARE(prepare.value(QStringLiteral("productCode")).toString(), kProductCode);
    QCOMPARE(prepare.value(QStringLiteral("bufferSize")).toInt(), 2048);

    fillCard(year, month, QStringLiteral("Иван Петров"));
    fixture->answerMessageBox(QMessageBox::Ok);
    fixture->click("nextPushButton");

    const QList<QJsonObject> sends = fixture->cardCalls(QStringLiteral("cryptsend"));
    QCOMPARE(sends.size(), 1);
    const QJsonObject send = sends.first();
    QCOMPARE(send.value(QStringLiteral("window")).toDouble(), window);
    QCOMPARE(send.value(QStringLiteral("cardNumber")).toString(), kCardNumber);
    QCOMPARE(send.value(QStringLiteral("expiry")).toString(), expiry);
    // The holder goes as UTF-8 bytes; the log keeps one character per byte.
    QCOMPARE(QString::fromUtf8(send.value(QStringLiteral("holder")).toString().toLatin1()),
             QStringLiteral("Иван Петров"));
    QCOMPARE(send.value(QStringLiteral("cvc")).toString(), kCardCvc);
    QCOMPARE(send.value(QStringLiteral("piece1")).toString(), QStringLiteral("S"));
    QCOMPARE(send.value(QStringLiteral("piece2")).toString(), QStringLiteral("M"));
    QCOMPARE(send.value(QStringLiteral("piece3")).toString(), QStringLiteral("P"));
}

void TestPurchasePath::acceptedCardPaymentDownloads()
{
    QVERIFY(openAtCardPanel("S|M|P", 0));
    fillCard(QStringLiteral("27"), QStringLiteral("05"));

    payLater();
    QCOMPARE(WizardFixture::waitForQuit(), 0);

    QCOMPARE(fixture->messageBoxes(), 0);
    QCOMPARE(fixture->cardCalls(QStringLiteral("cryptsend")).size(), 1);
    QCOMPARE(fixture->installerRequests().size(), 1);
    QTRY_VERIFY(QFile::exists(fixture->markerPath()));
    QTRY_COMPARE(fixture->pageViewPaths().count(QStringLiteral("/screen-7")), 1);
    QVERIFY(fixture->panelOnTop("progressWidget"));
    QCOMPARE(fixture->window()->stepCounter(), 4);
    QCOMPARE(fixture->widget<QLabel>("titleLabel")->text(), QStringLiteral("Спасибо, что выбрали ZAVIX!"));
    QVERIFY(fixture->orderRequests().isEmpty());
    QTRY_COMPARE(fixture->partnerRuns().size(), 1);
}

void TestPurchasePath::cardPaymentTroubleWarnsAndStays_data()
{
    QTest::addColumn<CardTrouble>("trouble");
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("panel");
    QTest::addColumn<QString>("nextText");

    // clang-format off
    QTest::newRow("payment refused")       << CardTrouble::PaymentRefused << 4 << "cardWidget"      << "Оплатить";
    QTest::newRow("card library missing")  << CardTrouble::LibraryMissing << 3 << "payMethodWidget" << "Перейти к оплате";
    // clang-format on
}

// A refused payment keeps the card panel for another try; a missing card library keeps the
// payment methods, where another method still works. Either way each press warns once.
void TestPurchasePath::cardPaymentTroubleWarnsAndStays()
{
    QFETCH(CardTrouble, trouble);
    QFETCH(int, step);
    QFETCH(QString, panel);
    QFETCH(QString, nextText);

    const bool refused = trouble == CardTrouble::PaymentRefused;
    if (refused) {
        QVERIFY(openAtCardPanel("S|M|P", 3));
    } else {
        Platform machine = fixture->platform();
        machine.cardLibraryFileName = QCoreApplication::applicationDirPath() + QStringLiteral("/NoSuchCardLib");
        QVERIFY(fixture->openAtPaymentMethods(machine));
    }

    for (int attempt = 1; attempt <= 2; ++attempt) {
        // The fields are emptied after each payment: the buyer types the card again.
        if (refused)
            fillCard(QStringLiteral("27"), QStringLiteral("05"));
        fixture->answerMessageBox(QMessageBox::Ok);
        fixture->click("nextPushButton");
        QCOMPARE(fixture->messageBoxes(), attempt);
        QCOMPARE(fixture->messageBoxTitle(), QStringLiteral("ZAVIX ORB77 Kestrix Family"));
        QCOMPARE(fixture->messageBoxText(), kPaymentWarning);
        QCOMPARE(fixture->window()->stepCounter(), step);
        QVERIFY(fixture->widget<QWidget>("nextPushButton")->isEnabled());
        QVERIFY(fixture->widget<QWidget>("noGoPV")->isEnabled());
        QVERIFY(fixture->panelOnTop(panel.toLatin1().constData()));
        QCOMPARE(fixture->widget<QPushButton>("nextPushButton")->text(), nextText);
        if (refused) {
            QCOMPARE(fixture->cardCalls(QStringLiteral("cryptsend")).size(), attempt);
            QCOMPARE(
                fixture->cardCalls(QStringLiteral("cryptsend")).last().value(QStringLiteral("cardNumber")).toString(),
                kCardNumber);
            QCOMPARE(fixture->cardCalls(QStringLiteral("first_method")).size(), 1);
        } else {
            QVERIFY(!fixture->panelOnTop("cardWidget"));
        }
    }

    if (!refused) {
        QVERIFY(!fixture->pageViewPaths().contains(QStringLiteral("/screen-6")));
        // Another method still works.
        fixture->click("pmQiwiPB");
        fixture->click("nextPushButton");
        QTRY_VERIFY(fixture->panelOnTop("completeOrderWidget"));
        return;
    }
    // The same context pieces serve every attempt.
    const QList<QJsonObject> sends = fixture->cardCalls(QStringLiteral("cryptsend"));
    QCOMPARE(sends.at(1).value(QStringLiteral("piece1")), sends.at(0).value(QStringLiteral("piece1")));
    QCOMPARE(sends.at(1).value(QStringLiteral("piece3")), sends.at(0).value(QStringLiteral("piece3")));
    QCOMPARE(sends.at(1).value(QStringLiteral("piece2")), sends.at(0).value(QStringLiteral("piece2")));

    QTRY_VERIFY(fixture->pageViewPaths().contains(QStringLiteral("/screen-6")));
    QVERIFY(!fixture->pageViewPaths().contains(QStringLiteral("/screen-7")));
    QVERIFY(fixture->installerRequests().isEmpty());
    QVERIFY(fixture->orderRequests().isEmpty());
}

void TestPurchasePath::cardFieldsAreEmptyAfterThePayment_data()
{
    QTest::addColumn<int>("paymentResult");

    QTest::newRow("accepted") << 0;
    QTest::newRow("refused") << 3;
}

// Once the card library has the card, the window keeps none of it: not in the fields, and not in
// their undo history either.
void TestPurchasePath::cardFieldsAreEmptyAfterThePayment()
{
    QFETCH(int, paymentResult);

    QVERIFY(openAtCardPanel("S|M|P", paymentResult));
    fillCard(QStringLiteral("27"), QStringLiteral("05"));
    if (paymentResult == 0) {
        payLater();
        QCOMPARE(WizardFixture::waitForQuit(), 0);
    } else {
        fixture->answerMessageBox(QMessageBox::Ok);
        fixture->click("nextPushButton");
        QCOMPARE(fixture->messageBoxes(), 1);
    }
    // The library had the card as typed.
    const QList<QJsonObject> sends = fixture->cardCalls(QStringLiteral("cryptsend"));
    QCOMPARE(sends.size(), 1);
    QCOMPARE(sends.first().value(QStringLiteral("cardNumber")).toString(), kCardNumber);
    QCOMPARE(sends.first().value(QStringLiteral("cvc")).toString(), kCardCvc);

    for (const char* name : { "cardNumber", "cardHolder", "cardCVC" }) {
        auto* field = fixture->widget<QLineEdit>(name);
        QVERIFY2(field->text().isEmpty(), name);
        QVERIFY2(!field->isUndoAvailable(), name);
        QVERIFY2(!field->isRedoAvailable(), name);
        // Undo as the buyer would ask for it brings nothing back.
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
        QVERIFY2(field->text().isEmpty(), name);
    }
}

void TestPurchasePath::plantedCardLibraryIsNeverLoaded_data()
{
    QTest::addColumn<bool>("inWorkingFolder");
    QTest::addColumn<bool>("onSearchPath");

    QTest::newRow("working folder") << true << false;
    QTest::newRow(kSearchPathVariable) << false << true;
    QTest::newRow("both") << true << true;
}

// Another program of the user plants a card library where a search would find one, and none lies
// beside the wizard. The wizard (this suite again, copied alone into a folder of its own) must not
// load it: the payment warning shows, and the planted library never writes its marker.
void TestPurchasePath::plantedCardLibraryIsNeverLoaded()
{
    QFETCH(bool, inWorkingFolder);
    QFETCH(bool, onSearchPath);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    QDir folders(root.path());
    QVERIFY(folders.mkdir(QStringLiteral("program")) && folders.mkdir(QStringLiteral("work"))
            && folders.mkdir(QStringLiteral("path")));
    const QString program
        = root.filePath(QStringLiteral("program/")) + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), program));
    const QString cardLibraryName = QFileInfo(CardLibrary::besideFileName(QString())).fileName();
    if (inWorkingFolder)
        QVERIFY(QFile::copy(kPlantedCardLibrary, root.filePath(QStringLiteral("work/")) + cardLibraryName));
    if (onSearchPath)
        QVERIFY(QFile::copy(kPlantedCardLibrary, root.filePath(QStringLiteral("path/")) + cardLibraryName));

    const QString marker = root.filePath(QStringLiteral("marker"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kPlantedMarkerVariable), marker);
    const QString searchPath = environment.value(QString::fromLatin1(kSearchPathVariable));
    environment.insert(QString::fromLatin1(kSearchPathVariable),
                       QDir::toNativeSeparators(root.filePath(QStringLiteral("path")))
                           + (searchPath.isEmpty() ? QString() : QDir::listSeparator() + searchPath));
    QProcess wizard;
    wizard.setProcessEnvironment(environment);
    wizard.setWorkingDirectory(root.filePath(QStringLiteral("work")));
    wizard.setProcessChannelMode(QProcess::MergedChannels);
    wizard.start(program, { QStringLiteral("cardPaymentWithNoLibraryBeside") });
    QVERIFY2(wizard.waitForFinished(120000), qPrintable(wizard.errorString()));
    const QByteArray output = wizard.readAll();
    QVERIFY2(wizard.exitStatus() == QProcess::NormalExit && wizard.exitCode() == 0, output.constData());
    QVERIFY2(output.contains("PASS   : TestPurchasePath::cardPaymentWithNoLibraryBeside()"), output.constData());
    QFile written(marker);
    QVERIFY2(!written.exists(), written.open(QIODevice::ReadOnly) ? written.readAll().constData() : "");
}

// Run by plantedCardLibraryIsNeverLoaded in a copy of this suite with no card library beside it:
// the machine's own card library, as the wizard finds it, is missing, so paying by card warns.
void TestPurchasePath::cardPaymentWithNoLibraryBeside()
{
    if (QFileInfo::exists(CardLibrary::defaultFileName()))
        QSKIP("runs in a copy of this suite with no card library beside it");

    Platform machine = fixture->platform();
    machine.cardLibraryFileName = Platform::current().cardLibraryFileName;
    QVERIFY(fixture->openAtPaymentMethods(machine));
    fixture->answerMessageBox(QMessageBox::Ok);
    fixture->click("nextPushButton");
    QCOMPARE(fixture->messageBoxes(), 1);
    QCOMPARE(fixture->messageBoxText(), kPaymentWarning);
    QVERIFY(fixture->panelOnTop("payMethodWidget"));
}

void TestPurchasePath::cardNumberAndCvcKeepTheCursorAtTheEnd()
{
    QVERIFY(openAtCardPanel("S|M|P", 3));
    auto* number = fixture->widget<QLineEdit>("cardNumber");
    auto* cvc = fixture->widget<QLineEdit>("cardCVC");
    fixture->type("cardNumber", QStringLiteral("41111111"));
    fixture->type("cardCVC", QStringLiteral("94"));

    const int middleOfNumber = number->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x() / 2;
    QTest::mouseClick(number, Qt::LeftButton, {}, QPoint(middleOfNumber, number->height() / 2));
    QCOMPARE(number->cursorPosition(), 8);
    number->setCursorPosition(3);
    QCOMPARE(number->cursorPosition(), 8);
    QTest::keyClick(number, Qt::Key_Home);
    QCOMPARE(number->cursorPosition(), 8);

    // Typing and erasing happen only at the end.
    QTest::keyClick(number, Qt::Key_Backspace);
    QCOMPARE(number->text(), QStringLiteral("4111111"));
    fixture->typeKeys(number, QStringLiteral("29"));
    QCOMPARE(number->text(), QStringLiteral("411111129"));

    QTest::mouseClick(cvc, Qt::LeftButton, {}, QPoint(1, cvc->height() / 2));
    QCOMPARE(cvc->cursorPosition(), 2);
    cvc->setCursorPosition(0);
    QCOMPARE(cvc->cursorPosition(), 2);
}

void TestPurchasePath::cardDataNeverLeavesTheWindow()
{
    QVERIFY(openAtCardPanel("S|M|P", 3));

    auto capture = std::make_unique<DebugCapture>();

    fillCard(QStringLiteral("27"), QStringLiteral("05"));
    fixture->answerMessageBox(QMessageBox::Ok);
    fixture->click("nextPushButton");
    fixture->setVariable(kCardResultVariable, "0");
    payLater();
    const int exitCode = WizardFixture::waitForQuit();
    QTRY_COMPARE(fixture->pageViewPaths().count(QStringLiteral("/screen-7")), 1);
    const QStringList lines = capture->lines;
    capture.reset();

    QCOMPARE(exitCode, 0);
    QCOMPARE(fixture->cardCalls(QStringLiteral("cryptsend")).size(), 2);

    // Random parts (client id, port, temporary directory) could hold the digits by chance.
    const QString clientId = fixture->window()->runClientId();
    const auto scrub = [&](QString text) {
        return text.remove(clientId).remove(fixture->server().hostAndPort()).remove(fixture->scratchPath());
    };
    // The capture did see the payment itself.
    QCOMPARE(lines.filter(QStringLiteral("card payment result")).size(), 2);
    for (const QString& line : lines) {
        const QString clean = scrub(line);
        QVERIFY2(!clean.contains(kCardNumber) && !clean.contains(kCardCvc), qPrintable(line));
    }
    for (const RecordedRequest& request : fixture->server().requests()) {
        const QString sent = scrub(QString::fromUtf8(QByteArray::fromPercentEncoding(request.target + request.body)));
        QVERIFY2(!sent.contains(kCardNumber) && !sent.contains(kCardCvc), request.target.constData());
    }
}

void TestPurchasePath::typedValuesStayOutOfTheDebugOutput_data()
{
    QTest::addColumn<QByteArray>("methodButton");
    QTest::addColumn<int>("orderStatus");

    QTest::newRow("qiwi, paid and installed") << QByteArray("pmQiwiPB") << 200;
    QTest::newRow("qiwi, order refused") << QByteArray("pmQiwiPB") << 500;
    QTest::newRow("sms, installed") << QByteArray("pmSmsPB") << 200;
    QTest::newRow("card, paid and installed") << QByteArray() << 200;
}

// Debug output can be read by other programs: it may say that a lead or an order went out, never
// what it held.
void TestPurchasePath::typedValuesStayOutOfTheDebugOutput()
{
    QFETCH(QByteArray, methodButton);
    QFETCH(int, orderStatus);

    const QString firstName = QStringLiteral("Всеволод");
    const QString lastName = QStringLiteral("Кондратьев");
    const QString email = QStringLiteral("vsevolod.k@example.org");
    const QString phone = QStringLiteral("9031234567");
    const QString smsPhone = QStringLiteral("9057654321");
    const QString holder = QStringLiteral("VSEVOLOD KONDRATEV");
    if (orderStatus != 200)
        orderReply = ScriptedReply::text(orderStatus, "refused");

    auto capture = std::make_unique<DebugCapture>();
    const Platform machine = methodButton.isEmpty() ? fixture->recordingCardPlatform("S|M|P", 0) : fixture->platform();
    QVERIFY(fixture->openAtPaymentMethods(machine, { firstName, lastName, email, phone }));
    if (!methodButton.isEmpty())
        fixture->click(methodButton.constData());
    fixture->click("nextPushButton");
    if (methodButton.isEmpty()) {
        fillCard(QStringLiteral("27"), QStringLiteral("05"), holder);
        payLater();
        QCOMPARE(WizardFixture::waitForQuit(), 0);
    } else if (methodButton == "pmSmsPB") {
        fixture->type("phoneEditSms", smsPhone);
        payLater();
        QCOMPARE(WizardFixture::waitForQuit(), 0);
    } else if (orderStatus != 200) {
        QTRY_VERIFY(fixture->widget<QWidget>("errorStepWidget")->isVisible());
    } else {
        QTRY_VERIFY(fixture->panelOnTop("completeOrderWidget"));
        payLater();
        QCOMPARE(WizardFixture::waitForQuit(), 0);
    }
    const QStringList lines = capture->lines;
    capture.reset();
    QVERIFY(!fixture->leads().isEmpty());

    const QString clientId = fixture->window()->runClientId();
    const QStringList typed { firstName, lastName,    email,    phone, QStringLiteral("123-45-67"),
                              smsPhone,  kCardNumber, kCardCvc, holder };
    for (const QString& line : lines) {
        // Also in any encoded form, and apart from the random parts that could hold the digits.
        QByteArray bytes = line.toUtf8();
        const QString decoded = QString::fromUtf8(QByteArray::fromPercentEncoding(bytes.replace('+', ' ')))
                                    .remove(clientId)
                                    .remove(fixture->server().hostAndPort())
                                    .remove(fixture->scratchPath());
        for (const QString& value : typed)
            QVERIFY2(!decoded.contains(value, Qt::CaseInsensitive), qPrintable(line));
    }
}

void TestPurchasePath::smsPhoneNeedsTenDigits()
{
    QVERIFY(fixture->openAtPaymentMethods(fixture->platform()));
    fixture->click("pmSmsPB");
    fixture->click("nextPushButton");
    auto* phone = fixture->widget<QLineEdit>("phoneEditSms");
    QVERIFY(!fixture->widget<QWidget>("phonePayErrorLabel")->isVisible());

    fixture->type("phoneEditSms", QStringLiteral("900111223"));
    fixture->click("nextPushButton");
    QCOMPARE(phone->styleSheet(), QStringLiteral("border: 2px solid #f19c97; background-color: rgb(255, 255, 255);"));
    auto* error = fixture->widget<QLabel>("phonePayErrorLabel");
    QVERIFY(error->isVisible());
    QCOMPARE(error->text(), QStringLiteral("Введите корректный телефон"));
    QCOMPARE(fixture->window()->stepCounter(), 4);
    QVERIFY(fixture->widget<QWidget>("nextPushButton")->isEnabled());
    QVERIFY(fixture->widget<QWidget>("noGoPV")->isEnabled());

    fixture->typeKeys(phone, QStringLiteral("3"));
    QCOMPARE(phone->text(), QStringLiteral("+7 (900) 111-22-33"));
    payLater();
    QCOMPARE(WizardFixture::waitForQuit(), 0);
    QCOMPARE(fixture->installerRequests().size(), 1);
    // Only the complete number reached the shop.
    QCOMPARE(fixture->orderRequests().size(), 1);
    const auto items = WizardFixture::formItems(fixture->orderRequests().first());
    QCOMPARE(items.at(3), qMakePair(QStringLiteral("phone"), QStringLiteral("9001112233")));
}

void TestPurchasePath::clickIntoEmptySmsPhoneLandsOnTheFirstDigit()
{
    QVERIFY(fixture->openAtPaymentMethods(fixture->platform()));
    fixture->click("pmSmsPB");
    fixture->click("nextPushButton");
    auto* phone = fixture->widget<QLineEdit>("phoneEditSms");
    QTest::mouseClick(phone, Qt::LeftButton, {}, QPoint(phone->width() - 5, phone->height() / 2));
    QCOMPARE(phone->cursorPosition(), 4);
    phone->setCursorPosition(15);
    QCOMPARE(phone->cursorPosition(), 4);
}

QTEST_MAIN(TestPurchasePath)
#include "tst_purchasepath.moc"
