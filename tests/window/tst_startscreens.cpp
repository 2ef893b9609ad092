#include "replyfaults.h"
#include "wizardfixture.h"

#include "paymentmethods.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QtTest>

class TestStartScreens : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void waitingScreenHoldsUntilThePriceReply();
    void priceQueryIsSignedAndFirstPageViewFollows();
    void welcomeScreenByLayout_data();
    void welcomeScreenByLayout();
    void failedPriceQueryShowsTheErrorScreen_data();
    void failedPriceQueryShowsTheErrorScreen();
    void offlineInstallerOpensTheAddressForTheArchitecture_data();
    void offlineInstallerOpensTheAddressForTheArchitecture();

private:
    std::unique_ptr<WizardFixture> fixture;
};

void TestStartScreens::init()
{
    fixture = std::make_unique<WizardFixture>();
}

void TestStartScreens::cleanup()
{
    fixture.reset();
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

void TestStartScreens::waitingScreenHoldsUntilThePriceReply()
{
    ScriptedReply slow = ScriptedReply::text(200, "{}");
    slow.delayMs = 700;
    fixture->server().setReply("/exchange/distr/price/", slow);
    fixture->open();

    auto* waiting = fixture->widget<QWidget>("testWidget");
    QVERIFY(waiting->isVisible());
    QVERIFY(!fixture->widget<QWidget>("secondStepWidget")->isVisible());
    QVERIFY(!fixture->widget<QWidget>("errorStepWidget")->isVisible());
    QVERIFY(!fixture->widget<QWidget>("nextPushButton")->isVisible());
    QVERIFY(!fixture->widget<QWidget>("noGoPV")->isVisible());
    QMovie* spinner = fixture->widget<QLabel>("processLabel")->movie();
    QVERIFY(spinner);
    QCOMPARE(spinner->fileName(), QStringLiteral(":/zavix/dist/468.gif"));
    QCOMPARE(spinner->state(), QMovie::Running);
    QVERIFY(fixture->window()->windowFlags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(fixture->window()->size(), QSize(800, 515));

    // Cards expire: the year list starts at the current year, with nothing chosen.
    auto* years = fixture->widget<QComboBox>("cardYearComboBox");
    QStringList yearItems;
    for (int i = 0; i < years->count(); ++i)
        yearItems.append(years->itemText(i));
    QCOMPARE(yearItems, cardExpiryYears(QDate::currentDate()));
    QCOMPARE(years->currentIndex(), -1);

    QTRY_VERIFY(!waiting->isVisible());
    QVERIFY(fixture->widget<QWidget>("nextPushButton")->isVisible());
    QVERIFY(fixture->widget<QWidget>("nextPushButton")->isEnabled());
}

void TestStartScreens::priceQueryIsSignedAndFirstPageViewFollows()
{
    fixture->open();
    QTRY_COMPARE(fixture->pageViews().size(), 1);
    QTRY_COMPARE(fixture->server().requestsTo("/exchange/distr/price/").size(), 1);

    const RecordedRequest price = fixture->server().requestsTo("/exchange/distr/price/").first();
    const QString productCode = QStringLiteral("ORB77-ZKS-1220(EKEYdisc2)-1-1");
    const QString signature = QString::fromLatin1(
        QCryptographicHash::hash((productCode + QStringLiteral("pvtqwz^mk8271!!")).toUtf8(), QCryptographicHash::Sha1)
            .toHex());
    const QList<QPair<QString, QString>> priceItems
        = { { QStringLiteral("productId"), productCode }, { QStringLiteral("hash"), signature } };
    QCOMPARE(price.method, QByteArray("GET"));
    QCOMPARE(price.query().queryItems(QUrl::FullyDecoded), priceItems);
    QCOMPARE(price.header("User-Agent"), QByteArray("ZAVIX Installer"));

    const QString clientId = fixture->window()->runClientId();
    QCOMPARE(clientId.size(), 36);
    QVERIFY(!clientId.contains(QLatin1Char('{')));
    const QList<QPair<QString, QString>> hitItems = { { QStringLiteral("v"), QStringLiteral("1") },
                                                      { QStringLiteral("t"), QStringLiteral("pageview") },
                                                      { QStringLiteral("tid"), QStringLiteral("UA-40571926-6") },
                                                      { QStringLiteral("cid"), clientId },
                                                      { QStringLiteral("cs"), QStringLiteral("Installer") },
                                                      { QStringLiteral("cm"), QStringLiteral("ZAVIX") },
                                                      { QStringLiteral("dp"), QStringLiteral("/screen-1") },
                                                      { QStringLiteral("dt"), QStringLiteral("Приветствие") } };
    QCOMPARE(fixture->pageViews().first().query().queryItems(QUrl::FullyDecoded), hitItems);
}

void TestStartScreens::welcomeScreenByLayout_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("aboutStart");
    QTest::addColumn<QString>("nextText");
    QTest::addColumn<QString>("logoText");

    QTest::newRow("zks big") << "zks"
                             << "big"
                             << "Здравствуйте!"
                             << "Вас приветствует мастер установки ZAVIX ORB77 Kestrix Family.<br/>"
                             << "Я уже купил лицензию"
                             << "ORB77 Kestrix Family";
    QTest::newRow("zav big") << "zav"
                             << "big"
                             << "Здравствуйте!"
                             << "Вас приветствует мастер установки ZAVIX ORB77 Антивирус.<br/>"
                             << "Я уже купил лицензию"
                             << "ORB77 Антивирус";
    QTest::newRow("zks small") << "zks"
                               << "small"
                               << "Установить ZAVIX ORB77 Kestrix Family"
                               << "<b>Комплексная безопасность в интернете</b><br/><br/><br/>Вас приветствует"
                               << "Продолжить"
                               << "ORB77 Kestrix Family";
    QTest::newRow("other small") << "zis"
                                 << "small"
                                 << "Установить ZAVIX ORB77 Internet Security"
                                 << "<b>Комплексная безопасность в интернете</b>"
                                 << "Продолжить"
                                 << "ORB77 Internet Security";
}

void TestStartScreens::welcomeScreenByLayout()
{
    QFETCH(QString, key);
    QFETCH(QString, layout);
    QFETCH(QString, title);
    QFETCH(QString, aboutStart);
    QFETCH(QString, nextText);
    QFETCH(QString, logoText);

    fixture->open(fixture->edition(key, layout), fixture->platform());
    QTRY_VERIFY(!fixture->widget<QWidget>("testWidget")->isVisible());

    QVERIFY(fixture->widget<QWidget>("secondStepWidget")->isVisible());
    QVERIFY(!fixture->widget<QWidget>("errorStepWidget")->isVisible());
    QVERIFY(fixture->widget<QWidget>("smallFirstStepWidget")->isVisible());
    QVERIFY(fixture->widget<QWidget>("zavixBGLabelImage_2")->isVisible());
    QCOMPARE(fixture->widget<QLabel>("titleLabel")->text(), title);
    QVERIFY2(fixture->widget<QLabel>("aboutLabel")->text().startsWith(aboutStart),
             qPrintable(fixture->widget<QLabel>("aboutLabel")->text()));
    QCOMPARE(fixture->widget<QPushButton>("nextPushButton")->text(), nextText);
    QCOMPARE(fixture->widget<QPushButton>("noGoPV")->text(), QStringLiteral("Установить пробную версию"));
    QCOMPARE(fixture->widget<QLabel>("zavixLogoLabel")->text(), logoText);
    QCOMPARE(fixture->window()->windowTitle(), fixture->window()->productDisplayName());
}

void TestStartScreens::failedPriceQueryShowsTheErrorScreen_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<bool>("windowsXp");

    // clang-format off
    QTest::newRow("404")                             << Fault::NotFound          << false;
    QTest::newRow("refused connection")              << Fault::ConnectionRefused << false;
    QTest::newRow("no answer within the time limit") << Fault::Stall             << false;
    QTest::newRow("Windows XP, shop answering")      << Fault::None              << true;
    // clang-format on
}

void TestStartScreens::failedPriceQueryShowsTheErrorScreen()
{
    QFETCH(Fault, fault);
    QFETCH(bool, windowsXp);

    Edition edition = fixture->edition();
    Platform platform = fixture->platform();
    platform.windowsXpOrOlder = windowsXp;
    serveWithFault(fixture->server(), "/exchange/distr/price/", ScriptedReply::text(200, "{}", "application/json"),
                   fault);
    if (fault == Fault::ConnectionRefused)
        edition.shopHost = QUrl(LoopbackServer::unreachableBaseUrl()).authority();
    if (fault == Fault::Stall)
        edition.priceQueryTimeoutMs = 300;
    fixture->open(edition, platform);

    auto* error = fixture->widget<QWidget>("errorStepWidget");
    QTRY_VERIFY(error->isVisible());
    QCOMPARE(fixture->widget<QLabel>("titleLabel_5")->text(), QStringLiteral("Здравствуйте!"));
    QCOMPARE(fixture->widget<QLabel>("aboutLabel_5")->text(), fixture->widget<QLabel>("aboutLabel")->text());
    QVERIFY(fixture->widget<QWidget>("closeButton")->isVisible());
    QVERIFY(fixture->widget<QWidget>("hideButton")->isVisible());
    QVERIFY(fixture->widget<QWidget>("offPushButton")->isVisible());
    QVERIFY(!fixture->widget<QWidget>("secondStepWidget")->isVisible());
    QVERIFY(fixture->widget<QWidget>("testWidget")->isVisible());
    QCOMPARE(fixture->window()->stepCounter(), 0);
}

void TestStartScreens::offlineInstallerOpensTheAddressForTheArchitecture_data()
{
    QTest::addColumn<int>("architecture");
    QTest::addColumn<QString>("path");
    QTest::newRow("32-bit x86") << 0 << "/home/trial/actual/zks_nt32_rus.exe";
    QTest::newRow("x86-64") << 9 << "/home/trial/actual/zks_nt64_rus.exe";
    QTest::newRow("ARM64") << 12 << "/home/trial/actual/zks_nt64_rus.exe";
}

void TestStartScreens::offlineInstallerOpensTheAddressForTheArchitecture()
{
    QFETCH(int, architecture);
    QFETCH(QString, path);

    fixture->server().setReply("/exchange/distr/price/", ScriptedReply::text(503, "down"));
    fixture->open(fixture->edition(), fixture->platform(architecture));
    auto* offline = fixture->widget<QPushButton>("offPushButton");
    QTRY_VERIFY(offline->isVisible());

    QTest::mouseClick(offline, Qt::LeftButton);
    QCOMPARE(fixture->openedUrls().size(), 1);
    QCOMPARE(fixture->openedUrls().first(), QUrl(QStringLiteral("http://") + fixture->server().hostAndPort() + path));
    QVERIFY(fixture->window()->isVisible());
    QVERIFY(fixture->installerRequests().isEmpty());
}

QTEST_MAIN(TestStartScreens)
#include "tst_startscreens.moc"
