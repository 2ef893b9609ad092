#include "screenwalk.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QMovie>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace {

constexpr char kPricePath[] = "/exchange/distr/price/";
constexpr char kOrderPath[] = "/exchange/distr/create/";

// The order the shop confirms on every walk.
const QByteArray kOrderReply
    = QByteArrayLiteral(R"({"data":{"orderId":100042,"paySystemFrameUrl":"http://127.0.0.1/pay"}})");

const Contacts kContacts = { QStringLiteral("Иван"), QStringLiteral("Петров"), QStringLiteral("ivan.petrov@example.ru"),
                             QStringLiteral("9123456789") };

ScriptedReply stalled(const QByteArray& contentType)
{
    ScriptedReply reply = ScriptedReply::text(200, QByteArray(4096, 'Z'), contentType);
    reply.fault = ScriptedReply::StallAfterHeaders;
    return reply;
}

} // namespace

ScreenWalk::ScreenWalk(const QString& outputDirectory, QObject* parent)
    : QObject(parent)
    , outputDir(outputDirectory)
{
    // The installer would be written to the scratch folder, and the partner program only notes
    // its arguments there.
    ready = driver.startShop() && driver.useScratchFolder();
    driver.server().setDefaultHandler([](const RecordedRequest& request) {
        // Page views and the lead are taken; anything else is an installer, which never arrives.
        if (request.path() == "/collect")
            return ScriptedReply::text(200, "ok");
        return stalled("application/octet-stream");
    });
    driver.server().setReply(kOrderPath, ScriptedReply::text(200, kOrderReply, "application/json"));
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
    if (!ready)
        return fail(QString(), QStringLiteral("the loopback shop or the scratch folder could not be set up"));
    if (!QDir().mkpath(currentDir))
        return fail(QString(), QStringLiteral("cannot create ") + currentDir);

    // A message box nobody waits for would block the walk in its own event loop for good.
    QTimer boxWatch;
    boxWatch.setInterval(50);
    connect(&boxWatch, &QTimer::timeout, this, &ScreenWalk::refuseUnexpectedBox);
    boxWatch.start();
    bool walked = true;
    for (const Step& step : steps()) {
        screenInProgress = step.screen;
        if (!step.reach()) {
            const QString why = driver.failure();
            walked = fail(step.screen, why.isEmpty() ? QStringLiteral("the screen did not come up") : why);
            break;
        }
        walked = step.openBox ? shootMessageBox(step.screen, step.openBox) : shoot(step.screen);
        if (!walked)
            break;
    }
    driver.closeWindow();
    return walked && failure.isEmpty();
}

QVector<ScreenWalk::Step> ScreenWalk::steps()
{
    const auto click = [this](const char* button) { return [this, button] { return driver.clickWhenReady(button); }; };
    const auto shown = [this](const char* name) { return driver.widget<QWidget>(name)->isVisible(); };

    if (layout == QLatin1String("small")) {
        return {
            { QStringLiteral("01-welcome"), [this] { return open(PriceReply::Good) && driver.reachWelcome(); }, {} },
            { QStringLiteral("03-discount-offer"),
              [this] { return driver.toPartnerOffer() && driver.toDiscountOffer(); },
              {} },
        };
    }

    return {
        // The waiting screen stays while the price reply is outstanding.
        { QStringLiteral("00-waiting"),
          [this] {
              return open(PriceReply::Stalled)
                  && driver.waitFor([this] { return !driver.server().requestsTo(kPricePath).isEmpty(); })
                  && driver.waitFor([this] {
                         const QMovie* spinner = driver.widget<QLabel>("processLabel")->movie();
                         return spinner && !spinner->currentPixmap().isNull();
                     });
          },
          {} },

        // The main path up to the card payment and its refusal.
        { QStringLiteral("01-welcome"), [this] { return open(PriceReply::Good) && driver.reachWelcome(); }, {} },
        { QStringLiteral("02-partner-offer"),
          [this, shown] {
              return driver.toPartnerOffer() && driver.waitFor([shown] { return shown("yandexWidget"); });
          },
          {} },
        { QStringLiteral("03-discount-offer"), [this] { return driver.toDiscountOffer(); }, {} },
        { QStringLiteral("04-contact"), [this] { return driver.toContactForm(); }, {} },
        { QStringLiteral("05-contact-errors"),
          [this, shown] {
              return driver.clickWhenReady("nextPushButton") && driver.waitFor([this, shown] {
                  for (const char* mark : { "fnErrorlabel", "lnErrorLabel", "emailErrorLabel", "phoneErrorLabel" }) {
                      if (!shown(mark))
                          return false;
                  }
                  return driver.widget<QPushButton>("nextPushButton")->isEnabled();
              });
          },
          {} },
        { QStringLiteral("06-payment-method-card"),
          [this] { return driver.toPaymentMethods(kContacts) && driver.clickWhenReady("pmCardPB"); },
          {} },
        { QStringLiteral("07-payment-method-qiwi"), click("pmQiwiPB"), {} },
        { QStringLiteral("08-payment-method-paypal"), click("pmPayPalPB"), {} },
        { QStringLiteral("09-payment-method-sms"), click("pmSmsPB"), {} },
        { QStringLiteral("10-payment-method-sber"), click("pmSberPB"), {} },
        { QStringLiteral("11-payment-method-yandexmoney"), click("pmYadPB"), {} },
        { QStringLiteral("12-card-payment"),
          [this, shown] {
              if (!driver.clickWhenReady("pmCardPB") || !driver.clickWhenReady("nextPushButton")
                  || !driver.waitFor(
                      [this, shown] { return shown("cardWidget") && driver.window()->stepCounter() == 4; }))
                  return false;
              fillCardForm();
              return true;
          },
          {} },
        { QStringLiteral("13-card-payment-refused"), [] { return true; }, [this] { driver.click("nextPushButton"); } },

        // SMS payment, empty and with the phone marked.
        { QStringLiteral("14-sms-payment"),
          [this, shown] {
              return reachPaymentMethods() && driver.clickWhenReady("pmSmsPB")
                  && driver.clickWhenReady("nextPushButton") && driver.waitFor([this, shown] {
                         return shown("payMethodSms") && driver.window()->stepCounter() == 4;
                     });
          },
          {} },
        { QStringLiteral("15-sms-payment-error"),
          [this, shown] {
              return driver.clickWhenReady("nextPushButton") && driver.waitFor([this, shown] {
                  return shown("phonePayErrorLabel") && driver.widget<QPushButton>("nextPushButton")->isEnabled();
              });
          },
          {} },

        // Sberbank's own instruction, then the general one and "Оплатить" on to the download, held
        // at some progress.
        { QStringLiteral("17-order-complete-sber"),
          [this] { return reachPaymentMethods() && driver.toOrderComplete("pmSberPB"); },
          {} },
        { QStringLiteral("16-order-complete"),
          [this] { return reachPaymentMethods() && driver.toOrderComplete("pmQiwiPB"); },
          {} },
        { QStringLiteral("18-download"),
          [this, shown] {
              const int requestsBefore = driver.server().requests().size();
              if (!driver.clickWhenReady("nextPushButton") || !driver.waitFor([this, shown, requestsBefore] {
                      const QList<RecordedRequest> requests = driver.server().requests();
                      return shown("progressWidget")
                          && std::any_of(
                                 requests.begin() + requestsBefore, requests.end(),
                                 [](const RecordedRequest& request) { return request.path().endsWith(".exe"); });
                  }))
                  return false;
              driver.reportDownloadProgress(37, 100);
              return driver.waitFor(
                  [this] { return driver.widget<QLabel>("progressLabel")->text() == QLatin1String("37 %"); });
          },
          {} },

        // The shop does not answer the price query.
        { QStringLiteral("19-error"),
          [this, shown] {
              return open(PriceReply::Unavailable) && driver.waitFor([shown] { return shown("errorStepWidget"); });
          },
          {} },

        // Closing from the welcome screen, answered "No".
        { QStringLiteral("20-close-confirmation"), [this] { return open(PriceReply::Good) && driver.reachWelcome(); },
          [this] { driver.window()->close(); } },
    };
}

bool ScreenWalk::open(PriceReply priceReply)
{
    switch (priceReply) {
    case PriceReply::Stalled:
        driver.server().setReply(kPricePath, stalled("application/json"));
        break;
    case PriceReply::Good:
        driver.server().setReply(kPricePath, ScriptedReply::text(200, "{}", "application/json"));
        break;
    case PriceReply::Unavailable:
        driver.server().setReply(kPricePath, ScriptedReply::text(503, "Service Unavailable"));
        break;
    }
    driver.server().clearRequests();

    Edition wizardEdition = driver.edition(edition, layout);
    wizardEdition.supportPhone = QStringLiteral("8 800 555-01-77");
    wizardEdition.supportEmail = QStringLiteral("support@zavix.ru");
    // Stalled replies must hold their screen for as long as the walk looks at it.
    wizardEdition.priceQueryTimeoutMs = 10 * 60 * 1000;
    wizardEdition.downloadStallTimeoutMs = 10 * 60 * 1000;
    return driver.open(wizardEdition, WizardDriver::platform()) != nullptr;
}

// A new window on the payment method screen.
bool ScreenWalk::reachPaymentMethods()
{
    return open(PriceReply::Good) && driver.reachWelcome() && driver.toPartnerOffer() && driver.toDiscountOffer()
        && driver.toContactForm() && driver.toPaymentMethods(kContacts);
}

void ScreenWalk::fillCardForm()
{
    // A number that fails the check digit: the card library refuses it on any date.
    driver.type("cardNumber", QStringLiteral("4111111111111112"));
    driver.widget<QComboBox>("cardMonthComboBox")->setCurrentText(QStringLiteral("05"));
    auto* years = driver.widget<QComboBox>("cardYearComboBox");
    years->setCurrentIndex(qMin(3, years->count() - 1));
    driver.type("cardHolder", QStringLiteral("IVAN PETROV"));
    driver.type("cardCVC", QStringLiteral("123"));
}

void ScreenWalk::refuseUnexpectedBox()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (boxExpected || !box || !box->isVisible())
        return;
    fail(screenInProgress, QStringLiteral("unexpected message box: ") + box->text().simplified());
    box->reject();
}

bool ScreenWalk::shoot(const QString& screen)
{
    // Let pending updates and style polish settle before the window paints itself.
    QCoreApplication::processEvents();
    return save(driver.window()->grab(), screen);
}

bool ScreenWalk::shootMessageBox(const QString& screen, const std::function<void()>& openBox)
{
    // The box runs its own event loop inside openBox(); the driver hands it over from there to be
    // photographed and answered the way that leaves the wizard where it was.
    bool shot = false;
    bool saveFailed = false;
    driver.onNextMessageBox([&](QMessageBox* box) {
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
    boxExpected = true;
    openBox();
    boxExpected = false;
    driver.stopWaitingForMessageBox();
    if (saveFailed)
        return false;
    if (!shot)
        return fail(screen, QStringLiteral("no message box came up"));
    if (!driver.window()->isVisible())
        return fail(screen, QStringLiteral("the window closed although the box was answered to stay"));
    return true;
}

QPixmap ScreenWalk::windowWithBox(QMessageBox* box) const
{
    QPixmap picture = driver.window()->grab();
    const QPixmap boxPicture = box->grab();
    const QPoint offset = box->mapToGlobal(QPoint(0, 0)) - driver.window()->mapToGlobal(QPoint(0, 0));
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

bool ScreenWalk::fail(const QString& screen, const QString& why)
{
    if (failure.isEmpty())
        failure = edition + QLatin1Char('-') + layout + QLatin1Char('/') + screen + QStringLiteral(": ") + why;
    return false;
}
