#include "buttonthemes.h"
#include "minisignwitness.h"
#include "replyfaults.h"
#include "signingtimerecord.h"
#include "wizardfixture.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

namespace {

// The signature the mirror serves beside the installer.
enum class Signature { Good, Legacy, Missing, OtherKey, OtherInstaller };
enum class Served { AsSigned, Tampered };
// Where the mirror sends the installer's request.
enum class Redirect { None, ToUnlistedHost, ToListedHost };

struct SignedRow
{
    const char* name;
    ScriptedReply::Framing framing;
    Signature signature;
    Served served;
    Redirect redirect;
    bool installerAsked;
    bool started;
};

} // namespace

Q_DECLARE_METATYPE(SignedRow)

class TestTrialPath : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void trialPathRunsToTheStartedInstaller_data();
    void trialPathRunsToTheStartedInstaller();
    void alreadyBoughtDownloadsAtOnceWithoutPartner();
    void smallLayoutMainButtonAlwaysDownloads_data();
    void smallLayoutMainButtonAlwaysDownloads();
    void progressShowsThePercentage_data();
    void progressShowsThePercentage();
    void failedDownloadShowsTheErrorScreen_data();
    void failedDownloadShowsTheErrorScreen();
    void plantedInstallerIsNotTouched_data();
    void plantedInstallerIsNotTouched();
    void brokenDownloadResumes_data();
    void brokenDownloadResumes();
    void signedInstaller_data();
    void signedInstaller();
    void olderInstallerIsRefusedOnALaterRun();

private:
    void openAtWelcome(const Edition& edition, const Platform& platform);
    void clickLater(const char* buttonName);
    static QList<QPair<QString, QString>> hitItems(const QString& clientId, const QString& path, const QString& title);

    std::unique_ptr<WizardFixture> fixture;
    QTemporaryDir keys; // two minisign key pairs made by the minisign tool: a and b
    std::unique_ptr<MinisignWitness> witness;
};

void TestTrialPath::initTestCase()
{
    QVERIFY(keys.isValid());
    witness = std::make_unique<MinisignWitness>(keys.path());
    QVERIFY2(witness->found(), witness->lastOutput().constData());
    for (const QString& name : { QStringLiteral("a"), QStringLiteral("b") })
        QVERIFY2(witness->makeKeyPair(name), witness->lastOutput().constData());
}

void TestTrialPath::init()
{
    fixture = std::make_unique<WizardFixture>();
}

void TestTrialPath::cleanup()
{
    fixture.reset();
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

void TestTrialPath::openAtWelcome(const Edition& edition, const Platform& platform)
{
    fixture->open(edition, platform);
    QVERIFY(fixture->reachWelcome());
}

// The click runs from the event loop that waits for the wizard to quit, so the quit cannot be
// missed.
void TestTrialPath::clickLater(const char* buttonName)
{
    QPushButton* button = fixture->widget<QPushButton>(buttonName);
    QTimer::singleShot(0, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });
}

QList<QPair<QString, QString>> TestTrialPath::hitItems(const QString& clientId, const QString& path,
                                                       const QString& title)
{
    return { { QStringLiteral("v"), QStringLiteral("1") },
             { QStringLiteral("t"), QStringLiteral("pageview") },
             { QStringLiteral("tid"), QStringLiteral("UA-40571926-6") },
             { QStringLiteral("cid"), clientId },
             { QStringLiteral("cs"), QStringLiteral("Installer") },
             { QStringLiteral("cm"), QStringLiteral("ZAVIX") },
             { QStringLiteral("dp"), path },
             { QStringLiteral("dt"), title } };
}

void TestTrialPath::trialPathRunsToTheStartedInstaller_data()
{
    QTest::addColumn<QList<bool>>("ticked");
    QTest::addColumn<QString>("partnerArguments");
    QTest::addColumn<int>("architecture");
    QTest::addColumn<QString>("installerPath");

    const QString path64 = QStringLiteral("/home/trial/actual/zks_nt64_rus.exe");
    const QString path32 = QStringLiteral("/home/trial/actual/zks_nt32_rus.exe");
    QTest::newRow("all offers, 64-bit") << QList<bool> { true, true, true, true } << "/yakey1 /yakey2 /yakey3 /yakey4"
                                        << 9 << path64;
    QTest::newRow("offers 2 and 4, 32-bit")
        << QList<bool> { false, true, false, true } << "/yakey2 /yakey4" << 0 << path32;
    QTest::newRow("no offer") << QList<bool> { false, false, false, false } << "" << 9 << path64;
}

void TestTrialPath::trialPathRunsToTheStartedInstaller()
{
    QFETCH(QList<bool>, ticked);
    QFETCH(QString, partnerArguments);
    QFETCH(int, architecture);
    QFETCH(QString, installerPath);

    openAtWelcome(fixture->edition(), fixture->platform(architecture));
    auto* next = fixture->widget<QPushButton>("nextPushButton");
    auto* trial = fixture->widget<QPushButton>("noGoPV");
    const QString clientId = fixture->window()->runClientId();

    // Partner offer screen.
    QTest::mouseClick(trial, Qt::LeftButton);
    QCOMPARE(fixture->widget<QLabel>("titleLabel")->text(), QStringLiteral("ZAVIX рекомендует Яндекс"));
    QVERIFY(fixture->widget<QWidget>("yandexWidget")->isVisible());
    QVERIFY(!fixture->widget<QWidget>("zavixBGLabelImage_2")->isVisible());
    QVERIFY(!next->isVisible());
    QVERIFY(!fixture->widget<QWidget>("goButtonBg")->isVisible());
    QCOMPARE(trial->pos(), QPoint(30, 400));
    QCOMPARE(fixture->widget<QWidget>("offButtonBg_2")->pos(), QPoint(32, 402));
    QCOMPARE(fixture->window()->stepCounter(), -1);
    QTRY_COMPARE(fixture->pageViews().size(), 2);
    QCOMPARE(fixture->pageViews().last().query().queryItems(QUrl::FullyDecoded),
             hitItems(clientId, QStringLiteral("/screen-2"), QStringLiteral("ZAVIX рекомендует Яндекс")));

    const char* boxes[] = { "yakey1", "yakey2", "yakey3", "yakey4" };
    for (int i = 0; i < 4; ++i) {
        auto* box = fixture->widget<QCheckBox>(boxes[i]);
        QVERIFY(box->isChecked());
        if (!ticked.at(i))
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
        QCOMPARE(box->isChecked(), ticked.at(i));
    }

    // Special offer screen.
    QTest::mouseClick(trial, Qt::LeftButton);
    QVERIFY(fixture->widget<QWidget>("bannerWidget")->isVisible());
    QVERIFY(next->isVisible());
    QCOMPARE(next->text(), QStringLiteral("Купить сейчас со скидкой"));
    QCOMPARE(trial->pos(), QPoint(240, 400));
    QCOMPARE(fixture->widget<QWidget>("offButtonBg_2")->pos(), QPoint(242, 402));
    const ButtonTheme offer = offerButtonTheme();
    QCOMPARE(trial->styleSheet(), offer.trialButton);
    QCOMPARE(fixture->widget<QWidget>("offButtonBg_2")->styleSheet(), offer.trialShadow);
    QCOMPARE(next->styleSheet(), offer.nextButton);
    QCOMPARE(fixture->widget<QWidget>("goButtonBg")->styleSheet(), offer.nextShadow);
    QVERIFY(fixture->widget<QLabel>("titleLabel")->text().isEmpty());
    QCOMPARE(fixture->window()->stepCounter(), 1);
    QTRY_COMPARE(fixture->pageViews().size(), 3);
    QCOMPARE(fixture->pageViews().last().query().queryItems(QUrl::FullyDecoded),
             hitItems(clientId, QStringLiteral("/screen-3"), QStringLiteral("Специальное предложение")));

    // Trial download.
    clickLater("noGoPV");
    QCOMPARE(WizardFixture::waitForQuit(), 0);

    // The partner program records its arguments after it starts, on its own time.
    QTRY_COMPARE(fixture->partnerRuns(), QStringList { partnerArguments });
    QCOMPARE(fixture->installerRequests().size(), 1);
    QCOMPARE(QString::fromLatin1(fixture->installerRequests().first().path()), installerPath);
    QVERIFY(QFile::exists(fixture->installerFilePath()));
    QTRY_VERIFY(QFile::exists(fixture->markerPath()));
    QCOMPARE(fixture->widget<QLabel>("titleLabel")->text(), QStringLiteral("Спасибо, что выбрали ZAVIX!"));
    QCOMPARE(fixture->pageViewPaths(),
             (QStringList { QStringLiteral("/screen-1"), QStringLiteral("/screen-2"), QStringLiteral("/screen-3") }));
}

void TestTrialPath::alreadyBoughtDownloadsAtOnceWithoutPartner()
{
    ScriptedReply slowInstaller = fixture->installerScript();
    slowInstaller.delayMs = 300;
    fixture->setInstallerReply(slowInstaller);
    openAtWelcome(fixture->edition(), fixture->platform());

    QTest::mouseClick(fixture->widget<QPushButton>("nextPushButton"), Qt::LeftButton);
    QVERIFY(fixture->widget<QWidget>("progressWidget")->isVisible());
    QCOMPARE(fixture->widget<QLabel>("titleLabel")->text(), QStringLiteral("Спасибо, что выбрали ZAVIX!"));
    QCOMPARE(fixture->widget<QLabel>("aboutLabel")->text(),
             QStringLiteral("Сейчас мы загружаем необходимые файлы.<br/>Установка начнётся автоматически."));
    for (const char* hidden : { "nextPushButton", "goButtonBg", "noGoPV", "offButtonBg_2", "closeButton", "hideButton",
                                "smallLabel", "zavixBGLabelImage_2", "smallFirstStepWidget" })
        QVERIFY2(!fixture->widget<QWidget>(hidden)->isVisible(), hidden);
    QCOMPARE(fixture->window()->stepCounter(), 0);

    QCOMPARE(WizardFixture::waitForQuit(), 0);
    QTRY_VERIFY(QFile::exists(fixture->markerPath()));
    QVERIFY(fixture->partnerRuns().isEmpty());
    QCOMPARE(fixture->pageViewPaths(), QStringList { QStringLiteral("/screen-1") });
}

void TestTrialPath::smallLayoutMainButtonAlwaysDownloads_data()
{
    QTest::addColumn<int>("trialPresses");
    QTest::addColumn<bool>("partnerStarted");
    QTest::newRow("welcome screen") << 0 << false;
    QTest::newRow("special offer screen") << 2 << true;
}

void TestTrialPath::smallLayoutMainButtonAlwaysDownloads()
{
    QFETCH(int, trialPresses);
    QFETCH(bool, partnerStarted);

    openAtWelcome(fixture->edition(QStringLiteral("zks"), QStringLiteral("small")), fixture->platform());
    for (int i = 0; i < trialPresses; ++i)
        QTest::mouseClick(fixture->widget<QPushButton>("noGoPV"), Qt::LeftButton);
    if (trialPresses == 2) {
        QVERIFY(fixture->widget<QWidget>("bannerWidget")->isVisible());
        QVERIFY(!fixture->widget<QLabel>("banner")->styleSheet().contains(QLatin1String("zksf")));
    }

    clickLater("nextPushButton");
    QCOMPARE(WizardFixture::waitForQuit(), 0);
    QCOMPARE(fixture->window()->stepCounter(), 1);
    QTRY_VERIFY(QFile::exists(fixture->markerPath()));
    QTRY_COMPARE(fixture->partnerRuns().size(), partnerStarted ? 1 : 0);
    if (trialPresses == 0)
        QCOMPARE(fixture->pageViewPaths(), QStringList { QStringLiteral("/screen-1") });
}

void TestTrialPath::progressShowsThePercentage_data()
{
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("label");
    QTest::newRow("1 of 3") << qint64(1) << qint64(3) << "33 %";
    QTest::newRow("all") << qint64(3) << qint64(3) << "100 %";
    QTest::newRow("past 2 GiB") << qint64(3) << (qint64(1) << 32) << "0 %";
    QTest::newRow("length unknown keeps the label") << qint64(1000) << qint64(-1) << "50 %";
}

void TestTrialPath::progressShowsThePercentage()
{
    QFETCH(qint64, received);
    QFETCH(qint64, total);
    QFETCH(QString, label);

    openAtWelcome(fixture->edition(), fixture->platform());
    fixture->reportDownloadProgress(1, 2);
    QCOMPARE(fixture->widget<QLabel>("progressLabel")->text(), QStringLiteral("50 %"));

    fixture->reportDownloadProgress(received, total);
    QCOMPARE(fixture->widget<QLabel>("progressLabel")->text(), label);
    QCOMPARE(fixture->widget<QProgressBar>("progressBar_2")->maximum(), static_cast<int>(total));
}

void TestTrialPath::failedDownloadShowsTheErrorScreen_data()
{
    QTest::addColumn<Fault>("fault");

    // clang-format off
    QTest::newRow("404 page")                      << Fault::NotFound;
    QTest::newRow("empty body")                    << Fault::EmptyBody;
    QTest::newRow("dropped mid-body")              << Fault::DropMidBody;
    QTest::newRow("stalled transfer")              << Fault::Stall;
    QTest::newRow("shorter than announced")        << Fault::ShorterThanAnnounced;
    QTest::newRow("mirror refuses the connection") << Fault::ConnectionRefused;
    // clang-format on
}

void TestTrialPath::failedDownloadShowsTheErrorScreen()
{
    QFETCH(Fault, fault);

    Edition edition = fixture->edition();
    ScriptedReply good = fixture->installerScript();
    // Enough bytes that the drop comes after some have arrived.
    good.body += QByteArray(64 * 1024, '#');
    fixture->setInstallerReply(withFault(good, fault));
    if (fault == Fault::Stall)
        edition.downloadStallTimeoutMs = 300;
    if (fault == Fault::ConnectionRefused)
        edition.mirrorHost = QUrl(LoopbackServer::unreachableBaseUrl()).authority();
    openAtWelcome(edition, fixture->platform());
    const QString welcomeTitle = fixture->widget<QLabel>("titleLabel")->text();
    const QString welcomeText = fixture->widget<QLabel>("aboutLabel")->text();

    QTest::mouseClick(fixture->widget<QPushButton>("nextPushButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(fixture->widget<QWidget>("errorStepWidget")->isVisible(), 10000);

    // The welcome screen's words under the red heading, not the download screen's promise.
    QCOMPARE(fixture->widget<QLabel>("titleLabel_5")->text(), welcomeTitle);
    QCOMPARE(fixture->widget<QLabel>("aboutLabel_5")->text(), welcomeText);
    QVERIFY(fixture->widget<QWidget>("closeButton")->isVisible());
    QVERIFY(fixture->widget<QWidget>("hideButton")->isVisible());
    QVERIFY(fixture->window()->isVisible());
    QCOMPARE(fixture->installerFolders(), QStringList());
    QCOMPARE(QDir(fixture->scratchPath()).entryList(QDir::Files), QStringList());

    QTest::mouseClick(fixture->widget<QPushButton>("offPushButton"), Qt::LeftButton);
    QCOMPARE(fixture->openedUrls().size(), 1);
    QCOMPARE(fixture->openedUrls().first().path(), QStringLiteral("/home/trial/actual/zks_nt64_rus.exe"));
    QVERIFY(!QFile::exists(fixture->markerPath()));
}

void TestTrialPath::plantedInstallerIsNotTouched_data()
{
    QTest::addColumn<bool>("asLink");
    QTest::newRow("link planted under the installer's name") << true;
    QTest::newRow("file planted under the installer's name") << false;
}

// Another local user's entry under the old fixed name in the shared temporary directory is
// neither written through nor replaced; the installer runs from a folder of its own.
void TestTrialPath::plantedInstallerIsNotTouched()
{
    QFETCH(bool, asLink);

    const QByteArray victimBytes = QByteArrayLiteral("another user's file");
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.path() + QStringLiteral("/victim");
    {
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(victimBytes);
    }
    const QString planted = fixture->scratchPath() + QStringLiteral("/ZavixInstaller.exe");
    QVERIFY(asLink ? QFile::link(victim, planted) : QFile::copy(victim, planted));

    openAtWelcome(fixture->edition(), fixture->platform());
    clickLater("nextPushButton");
    QCOMPARE(WizardFixture::waitForQuit(), 0);

    QTRY_VERIFY(QFile::exists(fixture->markerPath()));
    QFile written(fixture->installerFilePath());
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), fixture->installerScript().body);
    const QString folder = QFileInfo(written.fileName()).absolutePath();
    // Mode 0700.
    const QFileDevice::Permissions ownerAll = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const QFileDevice::Permissions othersAny = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    QCOMPARE(QFile::permissions(folder) & (ownerAll | othersAny), ownerAll);
    QCOMPARE(QFileInfo(planted).isSymLink(), asLink);
    QFile plantedFile(planted);
    QVERIFY(plantedFile.open(QIODevice::ReadOnly));
    QCOMPARE(plantedFile.readAll(), victimBytes);
}

void TestTrialPath::brokenDownloadResumes_data()
{
    QTest::addColumn<QList<qint64>>("breaks"); // where attempt i is cut, in bytes of the whole file
    QTest::addColumn<bool>("honoursRange");
    QTest::addColumn<bool>("changesAfterFirst");
    QTest::addColumn<bool>("refusesResume");
    QTest::addColumn<bool>("started");

    constexpr qint64 k = 1000;
    QTest::newRow("three breaks, each resumed")
        << QList<qint64> { 40 * k, 150 * k, 290 * k } << true << false << false << true;
    QTest::newRow("server ignores Range: starts over") << QList<qint64> { 150 * k } << false << false << false << true;
    QTest::newRow("file changed between attempts: starts over")
        << QList<qint64> { 150 * k } << true << true << false << true;
    QTest::newRow("resume refused with 416") << QList<qint64> { 150 * k } << true << false << true << false;
    QTest::newRow("four breaks in a row")
        << QList<qint64> { 40 * k, 80 * k, 120 * k, 160 * k } << true << false << false << false;
}

void TestTrialPath::brokenDownloadResumes()
{
    QFETCH(QList<qint64>, breaks);
    QFETCH(bool, honoursRange);
    QFETCH(bool, changesAfterFirst);
    QFETCH(bool, refusesResume);
    QFETCH(bool, started);

    // A script that leaves its marker and exits before the padding that makes it worth resuming.
    const QByteArray head = fixture->installerScript().body + "exit 0\n";
    const QByteArray first = head + QByteArray(300000, '#');
    const QByteArray changed = head + QByteArray(310000, '+');
    // Scripted by the offset asked for, not by counting requests: Qt itself sends a request again
    // when the connection it went out on turns out to be closing.
    fixture->server().setHandler("/home/trial/actual/zks_nt64_rus.exe", [&](const RecordedRequest& request) {
        const QByteArray range = request.header("Range");
        const qint64 from = range.startsWith("bytes=") ? range.mid(6, range.size() - 7).toLongLong() : 0;
        if (refusesResume && !range.isEmpty()) {
            ScriptedReply refusal = ScriptedReply::text(416, QByteArray());
            refusal.addHeader("Content-Range", "bytes */" + QByteArray::number(first.size()));
            return refusal;
        }
        const bool second = changesAfterFirst && !range.isEmpty();
        ScriptedReply reply = ScriptedReply::text(200, second ? changed : first, "application/octet-stream");
        reply.addHeader("ETag", second ? "\"v2\"" : "\"v1\"");
        reply.honoursRange = honoursRange;
        // A file sent again from its start is not cut a second time.
        const bool resumed = !range.isEmpty() && honoursRange && !second;
        if (range.isEmpty() || resumed) {
            for (const qint64 cut : breaks) {
                if (cut > from) {
                    reply.fault = ScriptedReply::DropMidBody;
                    reply.dropAtByte = cut - from;
                    break;
                }
            }
        }
        return reply;
    });
    openAtWelcome(fixture->edition(), fixture->platform());
    clickLater("nextPushButton");
    const int end = WizardFixture::waitForQuitOr(
        [this] { return fixture->widget<QWidget>("errorStepWidget")->isVisible(); }, 20000);

    // What was asked, each request once.
    QList<QPair<QByteArray, QByteArray>> asked;
    for (const RecordedRequest& request : fixture->installerRequests()) {
        const QPair<QByteArray, QByteArray> ranges { request.header("Range"), request.header("If-Range") };
        if (!asked.contains(ranges))
            asked.append(ranges);
        QCOMPARE(request.header("Accept-Encoding"), QByteArrayLiteral("identity"));
    }
    QList<QPair<QByteArray, QByteArray>> expectedAsks { { QByteArray(), QByteArray() } };
    const int resumes = refusesResume ? 1 : qMin(int(breaks.size()), 3);
    for (int i = 0; i < resumes; ++i)
        expectedAsks.append({ "bytes=" + QByteArray::number(breaks.at(i)) + '-', QByteArrayLiteral("\"v1\"") });
    QCOMPARE(asked, expectedAsks);

    if (!started) {
        QCOMPARE(end, 2);
        QCOMPARE(fixture->installerFolders(), QStringList());
        QVERIFY(!QFile::exists(fixture->markerPath()));
        return;
    }
    QCOMPARE(end, 0);
    QFile written(fixture->installerFilePath());
    QVERIFY(written.open(QIODevice::ReadOnly));
    QVERIFY(written.readAll() == (changesAfterFirst ? changed : first));
    QTRY_VERIFY(QFile::exists(fixture->markerPath()));
}

void TestTrialPath::signedInstaller_data()
{
    QTest::addColumn<SignedRow>("row");

    // clang-format off
    const SignedRow rows[] = {
        // name                              framing                        signature                     served                     redirect                  asked  started
        { "signed, with a length",           ScriptedReply::ContentLength,  Signature::Good,              Served::AsSigned,          Redirect::None,           true,  true },
        { "signed, chunked",                 ScriptedReply::Chunked,        Signature::Good,              Served::AsSigned,          Redirect::None,           true,  true },
        { "signed, ended by closing",        ScriptedReply::CloseDelimited, Signature::Good,              Served::AsSigned,          Redirect::None,           true,  true },
        { "legacy signature",                ScriptedReply::ContentLength,  Signature::Legacy,            Served::AsSigned,          Redirect::None,           false, false },
        { "tampered, with a valid length",   ScriptedReply::ContentLength,  Signature::Good,              Served::Tampered,          Redirect::None,           true,  false },
        { "tampered, legacy signature",      ScriptedReply::ContentLength,  Signature::Legacy,            Served::Tampered,          Redirect::None,           false, false },
        { "signature missing",               ScriptedReply::ContentLength,  Signature::Missing,           Served::AsSigned,          Redirect::None,           false, false },
        { "signed by another key",           ScriptedReply::ContentLength,  Signature::OtherKey,          Served::AsSigned,          Redirect::None,           false, false },
        { "signed for another installer",    ScriptedReply::ContentLength,  Signature::OtherInstaller,    Served::AsSigned,          Redirect::None,           false, false },
        { "redirected to a host not listed", ScriptedReply::ContentLength,  Signature::Good,              Served::AsSigned,          Redirect::ToUnlistedHost, true,  false },
        { "redirected to a listed host",     ScriptedReply::ContentLength,  Signature::Good,              Served::AsSigned,          Redirect::ToListedHost,   true,  true },
    };
    // clang-format on
    for (const SignedRow& row : rows)
        QTest::newRow(row.name) << row;
}

// With a pinned key the installer starts only when its signature verifies, however it was framed.
void TestTrialPath::signedInstaller()
{
    QFETCH(SignedRow, row);

    const QByteArray path = "/home/trial/actual/zks_nt64_rus.exe";
    const QByteArray body = fixture->installerScript().body;
    MinisignWitness::Signing how;
    how.legacy = row.signature == Signature::Legacy;
    const QString signedName = row.signature == Signature::OtherInstaller ? QStringLiteral("zks_nt32_rus.exe")
                                                                          : QStringLiteral("zks_nt64_rus.exe");
    const QString signingKey = row.signature == Signature::OtherKey ? QStringLiteral("b") : QStringLiteral("a");
    const QByteArray signature = witness->sign(body, signedName, witness->secretKeyPath(signingKey), how);
    QVERIFY2(!signature.isEmpty(), witness->lastOutput().constData());
    QByteArray served = body;
    if (row.served == Served::Tampered)
        served.replace("started", "startex");
    ScriptedReply installer = ScriptedReply::text(200, served, "application/octet-stream");
    installer.framing = row.framing;

    LoopbackServer other;
    QVERIFY(other.listen());
    if (row.redirect != Redirect::None) {
        other.setReply(path, installer);
        fixture->server().setReply(
            path, ScriptedReply::redirect("http://localhost:" + QByteArray::number(other.port()) + path));
    } else {
        fixture->server().setReply(path, installer);
    }
    fixture->server().setReply(path + ".minisig",
                               row.signature == Signature::Missing ? ScriptedReply::text(404, "Not Found")
                                                                   : ScriptedReply::text(200, signature));

    Edition edition = fixture->edition();
    edition.installerPublicKey = QString::fromLatin1(witness->publicKeyLine(QStringLiteral("a")));
    if (row.redirect == Redirect::ToListedHost)
        edition.mirrorRedirectHosts = QStringList { QStringLiteral("localhost") };
    openAtWelcome(edition, fixture->platform());
    clickLater("nextPushButton");
    const int end = WizardFixture::waitForQuitOr(
        [this] { return fixture->widget<QWidget>("errorStepWidget")->isVisible(); }, 10000);

    // The signature is asked for first, and only a good one lets the installer be asked for.
    const QList<RecordedRequest> asked = fixture->server().requests();
    const auto signatureAt = std::find_if(asked.begin(), asked.end(), [&](const RecordedRequest& request) {
        return request.path() == path + ".minisig";
    });
    QVERIFY(signatureAt != asked.end());
    QCOMPARE(!fixture->server().requestsTo(path).isEmpty(), row.installerAsked);

    if (!row.started) {
        QCOMPARE(end, 2);
        QCOMPARE(fixture->installerFolders(), QStringList());
        QVERIFY(!QFile::exists(fixture->markerPath()));
        if (row.redirect == Redirect::ToUnlistedHost)
            QCOMPARE(other.requests().size(), 0);
        return;
    }
    QCOMPARE(end, 0);
    QFile written(fixture->installerFilePath());
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), body);
    QTRY_VERIFY(QFile::exists(fixture->markerPath()));
}

// The wizard remembers the newest installer it accepted for the user, and a later run refuses one
// signed earlier, although it is genuine and the build's floor would let it in.
void TestTrialPath::olderInstallerIsRefusedOnALaterRun()
{
    const QByteArray path = "/home/trial/actual/zks_nt64_rus.exe";
    const QByteArray body = fixture->installerScript().body;
    const QString key = witness->secretKeyPath(QStringLiteral("a"));
    MinisignWitness::Signing now;
    now.timestamp = QDateTime::currentSecsSinceEpoch();
    MinisignWitness::Signing earlier;
    earlier.timestamp = now.timestamp - 86400;
    fixture->server().setReply(path, ScriptedReply::text(200, body, "application/octet-stream"));

    Edition edition = fixture->edition();
    edition.installerPublicKey = QString::fromLatin1(witness->publicKeyLine(QStringLiteral("a")));
    Platform machine = fixture->platform();
    machine.signingTimeRecordPath = fixture->scratchPath() + QStringLiteral("/data/newest-installer-signature");

    fixture->server().setReply(
        path + ".minisig", ScriptedReply::text(200, witness->sign(body, QStringLiteral("zks_nt64_rus.exe"), key, now)));
    openAtWelcome(edition, machine);
    clickLater("nextPushButton");
    QCOMPARE(WizardFixture::waitForQuit(), 0);
    QCOMPARE(SigningTimeRecord(machine.signingTimeRecordPath).newest(), now.timestamp);
    QTRY_VERIFY(QFile::exists(fixture->markerPath()));
    fixture->closeWindow();
    QVERIFY(QFile::remove(fixture->markerPath()));
    for (const QString& folder : fixture->installerFolders())
        QVERIFY(QDir(fixture->scratchPath() + QLatin1Char('/') + folder).removeRecursively());

    fixture->server().setReply(
        path + ".minisig",
        ScriptedReply::text(200, witness->sign(body, QStringLiteral("zks_nt64_rus.exe"), key, earlier)));
    const int installerAsked = fixture->server().requestsTo(path).size();
    openAtWelcome(edition, machine);
    clickLater("nextPushButton");
    QCOMPARE(WizardFixture::waitForQuitOr([this] { return fixture->widget<QWidget>("errorStepWidget")->isVisible(); },
                                          10000),
             2);
    // Only the signature was asked for this time.
    QCOMPARE(fixture->server().requestsTo(path).size(), installerAsked);
    QCOMPARE(fixture->installerFolders(), QStringList());
    QVERIFY(!QFile::exists(fixture->markerPath()));
    QCOMPARE(SigningTimeRecord(machine.signingTimeRecordPath).newest(), now.timestamp);
}

QTEST_MAIN(TestTrialPath)
#include "tst_trialpath.moc"
