#include "screenwalk.h"

#include "edition.h"
#include "mainwindow.h"
#include "platform.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMovie>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int kScreenTimeoutMs = 10000;
constexpr char kPricePath[] = "/exchange/distr/price/";
constexpr char kOrderPath[] = "/exchange/distr/create/";

// The order the shop confirms on every walk.
const QByteArray kOrderReply
    = QByteArrayLiteral(R"({"data":{"orderId":100042,"paySystemFrameUrl":"http://127.0.0.1/pay"}})");

struct MethodScreen
{
    const char* button;
    const char* screen;
};

const MethodScreen kMethodScreens[] = {
    { "pmCardPB", "06-payment-method-card" },     { "pmQiwiPB", "07-payment-method-qiwi" },
    { "pmPayPalPB", "08-payment-method-paypal" }, { "pmSmsPB", "09-payment-method-sms" },
    { "pmSberPB", "10-payment-method-sber" },     { "pmYadPB", "11-payment-method-yandexmoney" },
};

ScriptedReply stalled(const QByteArray& contentType)
{
    ScriptedReply reply = ScriptedReply::text(200, QByteArray(4096, 'Z'), contentType);
    reply.fault = ScriptedReply::StallAfterHeaders;
    return reply;
}

} // namespace

template<class T> T* ScreenWalk::widget(const char* name) const
{
    return window->findChild<T*>(QString::fromLatin1(name));
}

ScreenWalk::ScreenWalk(const QString& outputDirectory, QObject* parent)
    : QObject(parent)
    , outputDir(outputDirectory)
{
    listening = server.listen();
    server.setDefaultHandler([](const RecordedRequest& request) {
        // Page views and the lead are taken; anything else is an installer, which never arrives.
        if (request.path() == "/collect")
            return ScriptedReply::text(200, "ok");
        return stalled("application/octet-stream");
    });
    server.setReply(kOrderPath, ScriptedReply::text(200, kOrderReply, "application/json"));

    // The installer would be written here, and the partner program only notes its arguments.
    setVariable("TMPDIR", QFile::encodeName(scratch.path()));
    setVariable("ZAVIX_YAOFFER_RECORD", QFile::encodeName(scratch.path() + QStringLiteral("/partner-arguments")));
    for (const QString& scheme : { QStringLiteral("http"), QStringLiteral("https") })
        QDesktopServices::setUrlHandler(scheme, this, "swallowUrl");
}

ScreenWalk::~ScreenWalk()
{
    closeWindow();
    for (const QString& scheme : { QStringLiteral("http"), QStringLiteral("https") })
        QDesktopServices::unsetUrlHandler(scheme);
    for (const auto& variable : savedEnvironment) {
        if (variable.second)
            qputenv(variable.first.constData(), *variable.second);
        else
            qunsetenv(variable.first.constData());
    }
}

QStringList ScreenWalk::screenNames(const QString& layout)
{
    if (layout == QLatin1String("small"))
        return { QStringLiteral("01-welcome"), QStringLiteral("03-discount-offer") };

    QStringList names
        = { QStringLiteral("00-waiting"),        QStringLiteral("01-welcome"), QStringLiteral("02-partner-offer"),
            QStringLiteral("03-discount-offer"), QStringLiteral("04-contact"), QStringLiteral("05-contact-errors") };
    for (const MethodScreen& method : kMethodScreens)
        names.append(QString::fromLatin1(method.screen));
    names << QStringLiteral("12-card-payment") << QStringLiteral("13-card-payment-refused")
          << QStringLiteral("14-sms-payment") << QStringLiteral("15-sms-payment-error")
          << QStringLiteral("16-order-complete") << QStringLiteral("17-order-complete-sber")
          << QStringLiteral("18-download") << QStringLiteral("19-error") << QStringLiteral("20-close-confirmation");
    return names;
}

QString ScreenWalk::screenDir(const QString& distributionKey, const QString& layoutVariant) const
{
    return QDir(outputDir).filePath(distributionKey + QLatin1Char('-') + layoutVariant);
}

bool ScreenWalk::walk(const QString& distributionKey, const QString& layoutVariant)
{
    edition = distributionKey;
    layout = layoutVariant;
    currentDir = screenDir(distributionKey, layoutVariant);
    failure.clear();
    if (!listening)
        return fail(QStringLiteral("00-waiting"), QStringLiteral("the loopback shop could not listen"));
    if (!QDir().mkpath(currentDir))
        return fail(QString(), QStringLiteral("cannot create ") + currentDir);

    // A message box nobody waits for would block the walk in its own event loop for good.
    QTimer boxWatch;
    boxWatch.setInterval(50);
    connect(&boxWatch, &QTimer::timeout, this, &ScreenWalk::refuseUnexpectedBox);
    boxWatch.start();
    const bool walked = layout == QLatin1String("small") ? walkSmall() : walkBig();
    closeWindow();
    return walked && failure.isEmpty();
}

bool ScreenWalk::walkBig()
{
    // The waiting screen stays while the price reply is outstanding.
    if (!open(PriceReply::Stalled))
        return false;
    if (!waitFor([this] { return !server.requestsTo(kPricePath).isEmpty(); }, QStringLiteral("00-waiting"))
        || !waitFor(
            [this] {
                const QMovie* spinner = widget<QLabel>("processLabel")->movie();
                return spinner && !spinner->currentPixmap().isNull();
            },
            QStringLiteral("00-waiting"))
        || !shoot(QStringLiteral("00-waiting")))
        return false;

    // Main path up to the card payment and its refusal, then the close confirmation over it.
    if (!open(PriceReply::Good))
        return false;
    if (!waitFor([this] { return widget<QWidget>("secondStepWidget")->isVisible(); }, QStringLiteral("01-welcome"))
        || !shoot(QStringLiteral("01-welcome")))
        return false;
    if (!click("noGoPV", QStringLiteral("02-partner-offer"))
        || !waitFor([this] { return widget<QWidget>("yandexWidget")->isVisible() && window->stepCounter() == -1; },
                    QStringLiteral("02-partner-offer"))
        || !shoot(QStringLiteral("02-partner-offer")))
        return false;
    if (!click("noGoPV", QStringLiteral("03-discount-offer"))
        || !waitFor([this] { return widget<QWidget>("bannerWidget")->isVisible() && window->stepCounter() == 1; },
                    QStringLiteral("03-discount-offer"))
        || !shoot(QStringLiteral("03-discount-offer")))
        return false;
    if (!click("nextPushButton", QStringLiteral("04-contact"))
        || !waitFor(
            [this] {
                return widget<QWidget>("firstStepWidget")->isVisible() && !widget<QWidget>("bannerWidget")->isVisible()
                    && widget<QPushButton>("nextPushButton")->isEnabled();
            },
            QStringLiteral("04-contact"))
        || !shoot(QStringLiteral("04-contact")))
        return false;
    if (!click("nextPushButton", QStringLiteral("05-contact-errors"))
        || !waitFor(
            [this] {
                for (const char* mark : { "fnErrorlabel", "lnErrorLabel", "emailErrorLabel", "phoneErrorLabel" }) {
                    if (!widget<QWidget>(mark)->isVisible())
                        return false;
                }
                return widget<QPushButton>("nextPushButton")->isEnabled();
            },
            QStringLiteral("05-contact-errors"))
        || !shoot(QStringLiteral("05-contact-errors")))
        return false;

    type("firstNameEdit", QStringLiteral("Иван"));
    type("lastNameEdit", QStringLiteral("Петров"));
    type("emailEdit", QStringLiteral("ivan.petrov@example.ru"));
    type("phoneEdit", QStringLiteral("9123456789"));
    const QString firstMethod = QString::fromLatin1(kMethodScreens[0].screen);
    if (!click("nextPushButton", firstMethod)
        || !waitFor([this] { return widget<QWidget>("payMethodWidget")->isVisible() && window->stepCounter() == 3; },
                    firstMethod))
        return false;
    for (const MethodScreen& method : kMethodScreens) {
        const QString screen = QString::fromLatin1(method.screen);
        if (!click(method.button, screen) || !shoot(screen))
            return false;
    }

    if (!click("pmCardPB", QStringLiteral("12-card-payment"))
        || !click("nextPushButton", QStringLiteral("12-card-payment"))
        || !waitFor([this] { return widget<QWidget>("cardWidget")->isVisible() && window->stepCounter() == 4; },
                    QStringLiteral("12-card-payment")))
        return false;
    // A number that fails the check digit: the card library refuses it on any date.
    type("cardNumber", QStringLiteral("4111111111111112"));
    widget<QComboBox>("cardMonthComboBox")->setCurrentText(QStringLiteral("05"));
    auto* years = widget<QComboBox>("cardYearComboBox");
    years->setCurrentIndex(qMin(3, years->count() - 1));
    type("cardHolder", QStringLiteral("IVAN PETROV"));
    type("cardCVC", QStringLiteral("123"));
    if (!shoot(QStringLiteral("12-card-payment")))
        return false;
    if (!shootMessageBox(QStringLiteral("13-card-payment-refused"),
                         [this] { QTest::mouseClick(widget<QPushButton>("nextPushButton"), Qt::LeftButton); }))
        return false;

    // SMS payment, empty and with the phone marked.
    if (!reachPaymentMethods() || !click("pmSmsPB", QStringLiteral("14-sms-payment"))
        || !click("nextPushButton", QStringLiteral("14-sms-payment"))
        || !waitFor([this] { return widget<QWidget>("payMethodSms")->isVisible() && window->stepCounter() == 4; },
                    QStringLiteral("14-sms-payment"))
        || !shoot(QStringLiteral("14-sms-payment")))
        return false;
    if (!click("nextPushButton", QStringLiteral("15-sms-payment-error"))
        || !waitFor(
            [this] {
                return widget<QWidget>("phonePayErrorLabel")->isVisible()
                    && widget<QPushButton>("nextPushButton")->isEnabled();
            },
            QStringLiteral("15-sms-payment-error"))
        || !shoot(QStringLiteral("15-sms-payment-error")))
        return false;

    // Sberbank's own instruction.
    if (!reachOrderComplete("pmSberPB", QStringLiteral("17-order-complete-sber"))
        || !shoot(QStringLiteral("17-order-complete-sber")))
        return false;

    // The general instruction, then "Оплатить" on to the download, held at some progress.
    if (!reachOrderComplete("pmQiwiPB", QStringLiteral("16-order-complete"))
        || !shoot(QStringLiteral("16-order-complete")))
        return false;
    const int installerRequests = server.requests().size();
    if (!click("nextPushButton", QStringLiteral("18-download"))
        || !waitFor(
            [this, installerRequests] {
                if (!widget<QWidget>("progressWidget")->isVisible())
                    return false;
                const QList<RecordedRequest> requests = server.requests();
                return std::any_of(requests.begin() + installerRequests, requests.end(),
                                   [](const RecordedRequest& request) { return request.path().endsWith(".exe"); });
            },
            QStringLiteral("18-download")))
        return false;
    QMetaObject::invokeMethod(window.get(), "downloadZavixInstallerProgress", Q_ARG(qint64, 37), Q_ARG(qint64, 100));
    if (!waitFor([this] { return widget<QLabel>("progressLabel")->text() == QLatin1String("37 %"); },
                 QStringLiteral("18-download"))
        || !shoot(QStringLiteral("18-download")))
        return false;

    // The shop does not answer the price query.
    if (!open(PriceReply::Unavailable))
        return false;
    if (!waitFor([this] { return widget<QWidget>("errorStepWidget")->isVisible(); }, QStringLiteral("19-error"))
        || !shoot(QStringLiteral("19-error")))
        return false;

    // Closing from the welcome screen, answered "No".
    const QString closeBox = QStringLiteral("20-close-confirmation");
    if (!open(PriceReply::Good)
        || !waitFor([this] { return widget<QWidget>("secondStepWidget")->isVisible(); }, closeBox))
        return false;
    if (!shootMessageBox(closeBox, [this] { window->close(); }))
        return false;
    if (!window->isVisible())
        return fail(closeBox, QStringLiteral("the window closed although the box was answered \"No\""));
    return true;
}

bool ScreenWalk::walkSmall()
{
    if (!open(PriceReply::Good))
        return false;
    if (!waitFor([this] { return widget<QWidget>("secondStepWidget")->isVisible(); }, QStringLiteral("01-welcome"))
        || !shoot(QStringLiteral("01-welcome")))
        return false;
    if (!click("noGoPV", QStringLiteral("03-discount-offer"))
        || !waitFor([this] { return window->stepCounter() == -1; }, QStringLiteral("03-discount-offer"))
        || !click("noGoPV", QStringLiteral("03-discount-offer"))
        || !waitFor([this] { return widget<QWidget>("bannerWidget")->isVisible() && window->stepCounter() == 1; },
                    QStringLiteral("03-discount-offer"))
        || !shoot(QStringLiteral("03-discount-offer")))
        return false;
    return true;
}

bool ScreenWalk::open(PriceReply priceReply)
{
    closeWindow();
    switch (priceReply) {
    case PriceReply::Stalled:
        server.setReply(kPricePath, stalled("application/json"));
        break;
    case PriceReply::Good:
        server.setReply(kPricePath, ScriptedReply::text(200, "{}", "application/json"));
        break;
    case PriceReply::Unavailable:
        server.setReply(kPricePath, ScriptedReply::text(503, "Service Unavailable"));
        break;
    }
    server.clearRequests();

    Edition wizardEdition;
    wizardEdition.distributionKey = edition;
    wizardEdition.layout = layout;
    wizardEdition.useOneServer(server.hostAndPort());
    wizardEdition.supportPhone = QStringLiteral("8 800 555-01-77");
    wizardEdition.supportEmail = QStringLiteral("support@zavix.ru");
    // Stalled replies must hold their screen for as long as the walk looks at it.
    wizardEdition.priceQueryTimeoutMs = 10 * 60 * 1000;
    wizardEdition.downloadStallTimeoutMs = 10 * 60 * 1000;

    Platform machine;
    machine.processorArchitecture = 9; // 64-bit
    machine.windowsXpOrOlder = false;
    machine.cardLibraryFileName = QCoreApplication::applicationDirPath() + QStringLiteral("/CPCryptoLib");

    window = std::make_unique<MainWindow>(wizardEdition, machine);
    window->setWindowTitle(window->productDisplayName());
    window->show();
    return true;
}

void ScreenWalk::closeWindow()
{
    window.reset();
}

bool ScreenWalk::waitFor(const std::function<bool()>& condition, const QString& screen)
{
    if (QTest::qWaitFor(condition, kScreenTimeoutMs))
        return true;
    return fail(screen, QStringLiteral("the screen did not come up"));
}

void ScreenWalk::refuseUnexpectedBox()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (boxExpected || !box || !box->isVisible())
        return;
    fail(screenInProgress, QStringLiteral("unexpected message box: ") + box->text().simplified());
    box->reject();
}

bool ScreenWalk::click(const char* buttonName, const QString& screen)
{
    screenInProgress = screen;
    auto* button = widget<QPushButton>(buttonName);
    if (!button)
        return fail(screen, QStringLiteral("no button ") + QLatin1String(buttonName));
    if (!waitFor([button] { return button->isVisible() && button->isEnabled(); }, screen))
        return fail(screen, QLatin1String(buttonName) + QStringLiteral(" cannot be pressed"));
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

bool ScreenWalk::shoot(const QString& screen)
{
    // Let pending updates and style polish settle before the window paints itself.
    QCoreApplication::processEvents();
    return save(window->grab(), screen);
}

bool ScreenWalk::shootMessageBox(const QString& screen, const std::function<void()>& trigger)
{
    // The box runs its own event loop inside trigger(); a timer in that loop photographs it and
    // answers it the way that leaves the wizard where it was.
    bool shot = false;
    bool saveFailed = false;
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll.stop();
        shot = true;
        saveFailed = !save(windowWithBox(box), screen);
        QAbstractButton* answer = box->button(QMessageBox::No);
        if (!answer)
            answer = box->button(QMessageBox::Ok);
        if (answer)
            answer->click();
        else
            box->reject();
    });
    poll.start();
    boxExpected = true;
    trigger();
    boxExpected = false;
    poll.stop();
    if (saveFailed)
        return false;
    if (!shot)
        return fail(screen, QStringLiteral("no message box came up"));
    return true;
}

QPixmap ScreenWalk::windowWithBox(QMessageBox* box) const
{
    QPixmap picture = window->grab();
    const QPixmap boxPicture = box->grab();
    const QPoint offset = box->mapToGlobal(QPoint(0, 0)) - window->mapToGlobal(QPoint(0, 0));
    const QPoint at(qBound(0, offset.x(), qMax(0, picture.width() - boxPicture.width())),
                    qBound(0, offset.y(), qMax(0, picture.height() - boxPicture.height())));
    QPainter painter(&picture);
    painter.drawPixmap(at, boxPicture);
    painter.setPen(QColor(0x78, 0x80, 0x85));
    painter.drawRect(QRect(at, boxPicture.size()).adjusted(-1, -1, 0, 0));
    return picture;
}

bool ScreenWalk::save(const QPixmap& picture, const QString& screen)
{
    const QString path = QDir(currentDir).filePath(screen + QStringLiteral(".png"));
    if (picture.isNull() || !picture.save(path, "PNG"))
        return fail(screen, QStringLiteral("cannot save ") + path);
    saved.append(path);
    return true;
}

void ScreenWalk::setVariable(const char* name, const QByteArray& value)
{
    std::optional<QByteArray> before;
    if (qEnvironmentVariableIsSet(name))
        before = qgetenv(name);
    savedEnvironment.append({ QByteArray(name), before });
    qputenv(name, value);
}

bool ScreenWalk::fail(const QString& screen, const QString& why)
{
    if (failure.isEmpty())
        failure = edition + QLatin1Char('-') + layout + QLatin1Char('/') + screen + QStringLiteral(": ") + why;
    return false;
}

bool ScreenWalk::reachContactForm()
{
    const QString screen = QStringLiteral("04-contact");
    if (!open(PriceReply::Good) || !waitFor([this] { return widget<QWidget>("secondStepWidget")->isVisible(); }, screen)
        || !click("noGoPV", screen) || !waitFor([this] { return window->stepCounter() == -1; }, screen)
        || !click("noGoPV", screen) || !waitFor([this] { return window->stepCounter() == 1; }, screen)
        || !click("nextPushButton", screen))
        return false;
    return waitFor(
        [this] {
            return widget<QWidget>("firstStepWidget")->isVisible()
                && widget<QPushButton>("nextPushButton")->isEnabled();
        },
        screen);
}

bool ScreenWalk::reachPaymentMethods()
{
    const QString screen = QString::fromLatin1(kMethodScreens[0].screen);
    if (!reachContactForm())
        return false;
    type("firstNameEdit", QStringLiteral("Иван"));
    type("lastNameEdit", QStringLiteral("Петров"));
    type("emailEdit", QStringLiteral("ivan.petrov@example.ru"));
    type("phoneEdit", QStringLiteral("9123456789"));
    return click("nextPushButton", screen)
        && waitFor([this] { return widget<QWidget>("payMethodWidget")->isVisible() && window->stepCounter() == 3; },
                   screen);
}

bool ScreenWalk::reachOrderComplete(const char* methodButton, const QString& screen)
{
    return reachPaymentMethods() && click(methodButton, screen) && click("nextPushButton", screen)
        && waitFor(
               [this] {
                   return widget<QWidget>("completeOrderWidget")->isVisible() && window->stepCounter() == 5
                       && widget<QPushButton>("nextPushButton")->isEnabled();
               },
               screen);
}

void ScreenWalk::type(const char* fieldName, const QString& text)
{
    auto* field = widget<QLineEdit>(fieldName);
    QTest::mouseClick(field, Qt::LeftButton);
    // QTest::keyClicks knows only ASCII keys; any other letter goes as a key event carrying just
    // its text, as a keyboard layout sends it.
    for (const QChar character : text) {
        if (character.unicode() < 0x80)
            QTest::keyClick(field, character.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(character), Qt::NoModifier);
    }
}
