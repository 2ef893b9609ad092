#include "httprequestworker.h"
#include "replyfaults.h"
#include "testcertificate.h"
#include "wizardfixture.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

namespace {

enum class Exchange { Price, Order, Installer };
// Where a run ends: a screen, or the started installer and the wizard's quit. Unsettled: still on
// the screen the exchange started from.
enum class End { Unsettled, ErrorScreen, WelcomeScreen, OrderComplete, DownloadScreen, InstallerStarted };

const char* endName(End end)
{
    switch (end) {
    case End::Unsettled:
        return "unsettled";
    case End::ErrorScreen:
        return "error screen";
    case End::WelcomeScreen:
        return "welcome screen";
    case End::OrderComplete:
        return "order-complete screen";
    case End::DownloadScreen:
        return "download screen";
    case End::InstallerStarted:
        return "installer started";
    }
    return "?";
}

const QByteArray kPricePath = QByteArrayLiteral("/exchange/distr/price/");
const QByteArray kOrderPath = QByteArrayLiteral("/exchange/distr/create/");
const QByteArray kInstallerPath = QByteArrayLiteral("/home/trial/actual/zks_nt64_rus.exe");
const QByteArray kStalledMirrorPath = QByteArrayLiteral("/stalled-mirror/zks_nt64_rus.exe");
const QByteArray kOrderJson
    = QByteArrayLiteral("{\"data\":{\"orderId\":123456,\"paySystemFrameUrl\":\"http://pay.zavix.test/order/123456\"}}");

// Time limits short enough for a table of runs. The stall limit is longer than the trickle's
// interval, so a trickled installer is slow, not stalled: the minimum rate ends it, on each
// resume too. The order's limit counts silence, and a byte every 2 s is silence enough.
constexpr int kQueryLimitMs = 1000;
constexpr int kStallLimitMs = 3000;
constexpr int kMinRatePeriodMs = 1500;
constexpr int kTrickleIntervalMs = 2000;
// How long a run may take at most: a trickled installer's four attempts take over 6 s.
constexpr int kPatienceMs = 12000;

} // namespace

Q_DECLARE_METATYPE(Exchange)
Q_DECLARE_METATYPE(End)

namespace QTest {
template<> char* toString(const End& end)
{
    return qstrdup(endName(end));
}
} // namespace QTest

// Every fault of the network on each of the wizard's three exchanges with the shop and the mirror:
// the wizard must end on a screen that tells the truth, write and start nothing it did not fully
// receive, and keep answering the user.
class TestNetworkFaults : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void faultEndsOnItsScreen_data();
    void faultEndsOnItsScreen();
    void orderMovedToHttps();
    void hitSentAtMostOnce_data();
    void hitSentAtMostOnce();

private:
    End runToTheEnd(Exchange exchange);
    End currentEnd(Exchange exchange, int loopResult) const;

    std::unique_ptr<WizardFixture> fixture;
};

void TestNetworkFaults::init()
{
    fixture = std::make_unique<WizardFixture>();
}

void TestNetworkFaults::cleanup()
{
    fixture.reset();
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

void TestNetworkFaults::faultEndsOnItsScreen_data()
{
    QTest::addColumn<Exchange>("exchange");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<End>("expected");

    struct Row
    {
        const char* name;
        Fault fault;
        End price;
        End order;
        End installer;
        enum { All, InstallerOnly, ShopOnly } asked = All; // which exchanges the row is about
    };
    // clang-format off
    const Row rows[] = {
        // Not faults, but the framings the faults below cut short: without an announced length an
        // installer cannot be told whole from cut short, so it is never run.
        { "whole reply, chunked", Fault::WholeChunked, End::WelcomeScreen, End::OrderComplete, End::ErrorScreen },
        { "whole reply, ended by closing", Fault::WholeCloseDelimited, End::WelcomeScreen, End::OrderComplete,
          End::ErrorScreen },
        { "reset mid-body", Fault::DropMidBody, End::ErrorScreen, End::ErrorScreen, End::ErrorScreen },
        { "reset mid-body, chunked", Fault::DropMidChunkedBody, End::ErrorScreen, End::ErrorScreen, End::ErrorScreen },
        { "stall", Fault::Stall, End::ErrorScreen, End::ErrorScreen, End::ErrorScreen },
        { "trickle", Fault::Trickle, End::ErrorScreen, End::ErrorScreen, End::ErrorScreen },
        { "redirect loop", Fault::RedirectLoop, End::ErrorScreen, End::ErrorScreen, End::ErrorScreen },
        { "500", Fault::Status500, End::ErrorScreen, End::ErrorScreen, End::ErrorScreen },
        { "503", Fault::Status503, End::ErrorScreen, End::ErrorScreen, End::ErrorScreen },
        { "malformed status line", Fault::MalformedStatusLine, End::ErrorScreen, End::ErrorScreen, End::ErrorScreen },
        // Qt 5.15 reads 64 KiB of headers; the body after them is whole.
        { "oversized headers", Fault::OversizedHeaders, End::WelcomeScreen, End::OrderComplete, End::InstallerStarted },
        { "broken chunk", Fault::BrokenChunk, End::ErrorScreen, End::ErrorScreen, End::ErrorScreen },
        // Only the announced bytes are read: without a signature the cut cannot be seen.
        { "larger than announced", Fault::LargerThanAnnounced, End::WelcomeScreen, End::OrderComplete,
          End::InstallerStarted },
        // The stall limit counts on after a redirect, towards a server that never answers.
        { "redirect then stall", Fault::RedirectThenStall, End::ErrorScreen, End::ErrorScreen, End::ErrorScreen },
        // Refused at its headers: Qt would inflate them before any bound counted a byte.
        { "gzip although identity was asked", Fault::GzipEncoded, End::ErrorScreen, End::ErrorScreen, End::ErrorScreen },
        { "deflate although identity was asked", Fault::DeflateEncoded, End::ErrorScreen, End::ErrorScreen, End::ErrorScreen },
        { "endless body", Fault::EndlessBody, End::ErrorScreen, End::ErrorScreen, End::ErrorScreen },
        // The shop's answers are cut off at 1 MiB; the installer has bounds of its own.
        { "over 1 MiB", Fault::OverOneMebibyte, End::ErrorScreen, End::ErrorScreen, End::Unsettled, Row::ShopOnly },
    };
    // clang-format on
    for (const Row& row : rows) {
        if (row.asked != Row::InstallerOnly) {
            QTest::addRow("price query, %s", row.name) << Exchange::Price << row.fault << row.price;
            QTest::addRow("order creation, %s", row.name) << Exchange::Order << row.fault << row.order;
        }
        if (row.asked != Row::ShopOnly)
            QTest::addRow("installer download, %s", row.name) << Exchange::Installer << row.fault << row.installer;
    }
}

void TestNetworkFaults::faultEndsOnItsScreen()
{
    QFETCH(Exchange, exchange);
    QFETCH(Fault, fault);
    QFETCH(End, expected);

    const QByteArray path = exchange == Exchange::Price ? kPricePath
        : exchange == Exchange::Order                   ? kOrderPath
                                                        : kInstallerPath;
    const ScriptedReply good = exchange == Exchange::Price ? ScriptedReply::text(200, "{}", "application/json")
        : exchange == Exchange::Order                      ? ScriptedReply::text(200, kOrderJson, "application/json")
                                                           : fixture->installerScript();
    FaultSettings settings;
    settings.trickleIntervalMs = kTrickleIntervalMs;
    settings.stalledPath = kStalledMirrorPath;
    serveWithFault(fixture->server(), path, good, fault, settings);

    const End end = runToTheEnd(exchange);
    QCOMPARE(end, expected);

    QStringList expectedFiles;
    if (end == End::InstallerStarted) {
        QFile written(fixture->installerFilePath());
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), good.body);
        QTRY_VERIFY(QFile::exists(fixture->markerPath()));
        expectedFiles = QStringList { QStringLiteral("installer-started") };
    } else {
        QVERIFY(!QFile::exists(fixture->markerPath()));
        // A failed download leaves no folder behind; one still running has its folder.
        if (end != End::DownloadScreen)
            QCOMPARE(fixture->installerFolders(), QStringList());
    }
    QDir temp(fixture->scratchPath());
    QCOMPARE(temp.entryList(QDir::Files | QDir::Hidden | QDir::System), expectedFiles);

    switch (end) {
    case End::ErrorScreen:
        QCOMPARE(fixture->widget<QLabel>("titleLabel_5")->text(), fixture->widget<QLabel>("titleLabel")->text());
        QVERIFY(!fixture->panelOnTop("completeOrderWidget"));
        break;
    case End::OrderComplete:
        QVERIFY(fixture->widget<QLabel>("aboutLabel")->text().contains(QStringLiteral("Номер заказа: 123456<br/>")));
        QVERIFY(fixture->widget<QPushButton>("nextPushButton")->isEnabled());
        break;
    case End::DownloadScreen:
        QVERIFY(fixture->widget<QProgressBar>("progressBar_2")->value() >= 3);
        break;
    default:
        break;
    }
    if (exchange != Exchange::Installer)
        QVERIFY(fixture->installerRequests().isEmpty());

    // Still answering: the close command asks, and "No" keeps the wizard where it was.
    const End shown = currentEnd(exchange, 1);
    fixture->answerMessageBox(QMessageBox::No);
    QVERIFY(!fixture->window()->close());
    QCOMPARE(fixture->messageBoxes(), 1);
    QVERIFY(fixture->window()->isVisible());
    QCOMPARE(currentEnd(exchange, 1), shown);
}

// A shop that moved to https answers the old address with a redirect: the order was not made
// there, so it is asked for once at the new one, and the buyer sees it made.
void TestNetworkFaults::orderMovedToHttps()
{
    const TestCertificate certificate = makeTestCertificate(QStringLiteral("IP:127.0.0.1"));
    QVERIFY2(!certificate.isNull(), "the openssl tool could not make a certificate");
    LoopbackServer secureShop;
    QVERIFY(secureShop.useTls(certificate.certificatePem, certificate.privateKeyPem));
    QVERIFY(secureShop.listen());
    const ScopedTrust trust(certificate.certificatePem);
    secureShop.setReply(kOrderPath, ScriptedReply::text(200, kOrderJson, "application/json"));
    fixture->server().setHandler(kOrderPath, [&secureShop](const RecordedRequest& request) {
        return ScriptedReply::redirect(secureShop.baseUrl().toLatin1() + request.target, 301);
    });

    QCOMPARE(runToTheEnd(Exchange::Order), End::OrderComplete);
    QCOMPARE(fixture->orderRequests().size(), 1);
    const QList<RecordedRequest> moved = secureShop.requestsTo(kOrderPath);
    QCOMPARE(moved.size(), 1);
    QCOMPARE(moved.first().target, fixture->orderRequests().first().target);
}

void TestNetworkFaults::hitSentAtMostOnce_data()
{
    QTest::addColumn<bool>("lead"); // else the contact form's page view
    QTest::newRow("lead") << true;
    QTest::newRow("page view") << false;
}

// Qt sends a plain request again when its connection closes before the reply; a lead or page view
// counted twice is wrong, so it is sent once and given up instead.
void TestNetworkFaults::hitSentAtMostOnce()
{
    QFETCH(bool, lead);

    const auto isTheHit = [lead](const RecordedRequest& request) {
        return lead
            ? request.query().hasQueryItem(QStringLiteral("first_name"))
            : request.query().queryItemValue(QStringLiteral("dp"), QUrl::FullyDecoded) == QLatin1String("/screen-4");
    };
    auto dropped = std::make_shared<bool>(false);
    fixture->server().setHandler("/collect", [isTheHit, dropped](const RecordedRequest& request) {
        ScriptedReply reply = ScriptedReply::text(200, "ok");
        if (isTheHit(request) && !*dropped) {
            reply.fault = ScriptedReply::CloseOnArrival;
            *dropped = true;
        }
        return reply;
    });
    const auto hits = [this, isTheHit] {
        QList<RecordedRequest> found;
        for (const RecordedRequest& request : fixture->server().requestsTo("/collect")) {
            if (isTheHit(request))
                found.append(request);
        }
        return found;
    };

    QVERIFY(fixture->openAtContactForm());
    if (lead)
        QVERIFY(fixture->toPaymentMethods());
    QTRY_VERIFY(!hits().isEmpty());
    // Every hit's worker is gone once its request has ended, resent or not.
    QTRY_VERIFY(fixture->window()->findChildren<HttpRequestWorker*>().isEmpty());
    QCOMPARE(hits().size(), 1);
    QCOMPARE(hits().first().header("Accept-Encoding"), QByteArray("identity"));
}

// Drives the wizard to the exchange under test and waits until the run settles.
End TestNetworkFaults::runToTheEnd(Exchange exchange)
{
    Edition edition = fixture->edition();
    edition.priceQueryTimeoutMs = kQueryLimitMs;
    edition.orderQueryIdleMs = kQueryLimitMs;
    edition.orderQueryTimeoutMs = 3 * kQueryLimitMs;
    edition.downloadStallTimeoutMs = kStallLimitMs;
    edition.downloadMinRatePeriodMs = kMinRatePeriodMs;
    const Platform machine = fixture->platform();

    switch (exchange) {
    case Exchange::Price:
        fixture->open(edition, machine);
        break;
    case Exchange::Order:
        if (!fixture->openAtContactForm(edition, machine) || !fixture->toPaymentMethods())
            return End::Unsettled;
        fixture->click("pmQiwiPB");
        fixture->click("nextPushButton");
        break;
    case Exchange::Installer: {
        fixture->open(edition, machine);
        if (!fixture->reachWelcome())
            return End::Unsettled;
        // "Я уже купил лицензию" downloads at once; clicked from the loop that sees the quit.
        QPushButton* button = fixture->widget<QPushButton>("nextPushButton");
        QTimer::singleShot(0, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });
        break;
    }
    }

    const int loopResult = WizardFixture::waitForQuitOr(
        [this, exchange] {
            const End end = currentEnd(exchange, 1);
            return end != End::Unsettled && end != End::DownloadScreen;
        },
        kPatienceMs);
    return currentEnd(exchange, loopResult);
}

End TestNetworkFaults::currentEnd(Exchange exchange, int loopResult) const
{
    if (loopResult == 0)
        return End::InstallerStarted;
    if (fixture->widget<QWidget>("errorStepWidget")->isVisible())
        return End::ErrorScreen;
    switch (exchange) {
    case Exchange::Price:
        return fixture->widget<QWidget>("secondStepWidget")->isVisible() ? End::WelcomeScreen : End::Unsettled;
    case Exchange::Order:
        return fixture->window()->stepCounter() == 5 && fixture->panelOnTop("completeOrderWidget") ? End::OrderComplete
                                                                                                   : End::Unsettled;
    case Exchange::Installer:
        return fixture->panelOnTop("progressWidget") ? End::DownloadScreen : End::Unsettled;
    }
    return End::Unsettled;
}

QTEST_MAIN(TestNetworkFaults)
#include "tst_networkfaults.moc"
