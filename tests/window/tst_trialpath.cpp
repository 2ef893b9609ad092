#include "buttonthemes.h"
#include "minisignwitness.h"
#include "wizardfixture.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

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
    fixture->installerReply = slowInstaller;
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
    QMetaObject::invokeMethod(fixture->window(), "downloadZavixInstallerProgress", Q_ARG(qint64, 1), Q_ARG(qint64, 2));
    QCOMPARE(fixture->widget<QLabel>("progressLabel")->text(), QStringLiteral("50 %"));

    QMetaObject::invokeMethod(fixture->window(), "downloadZavixInstallerProgress", Q_ARG(qint64, received),
                              Q_ARG(qint64, total));
    QCOMPARE(fixture->widget<QLabel>("progressLabel")->text(), label);
    QCOMPARE(fixture->widget<QProgressBar>("progressBar_2")->maximum(), static_cast<int>(total));
}

void TestTrialPath::failedDownloadShowsTheErrorScreen_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("404 page") << "404";
    QTest::newRow("empty body") << "empty";
    QTest::newRow("dropped mid-body") << "dropped";
    QTest::newRow("stalled transfer") << "stall";
    QTest::newRow("shorter than announced") << "short";
    QTest::newRow("mirror refuses the connection") << "refused";
}

void TestTrialPath::failedDownloadShowsTheErrorScreen()
{
    QFETCH(QString, failure);

    Edition edition = fixture->edition();
    ScriptedReply reply = fixture->installerScript();
    if (failure == QLatin1String("404")) {
        reply = ScriptedReply::text(404, "<html>no such file</html>", "text/html");
    } else if (failure == QLatin1String("empty")) {
        reply = ScriptedReply::text(200, QByteArray(), "application/octet-stream");
    } else if (failure == QLatin1String("dropped")) {
        reply.body += QByteArray(64 * 1024, '#');
        reply.fault = ScriptedReply::DropMidBody;
    } else if (failure == QLatin1String("stall")) {
        reply.fault = ScriptedReply::StallAfterHeaders;
        edition.downloadStallTimeoutMs = 300;
    } else if (failure == QLatin1String("short")) {
        reply.announcedLength = reply.body.size() + 100;
    } else {
        edition.mirrorHost = QUrl(LoopbackServer::unreachableBaseUrl()).authority();
    }
    fixture->installerReply = reply;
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
    QTest::addColumn<int>("framing");
    QTest::addColumn<QString>("signedName");
    QTest::addColumn<QString>("signingKey");
    QTest::addColumn<bool>("legacy");
    QTest::addColumn<bool>("tampered");
    QTest::addColumn<bool>("signatureMissing");
    QTest::addColumn<int>("redirect"); // 0: none; 1: to a host that is not listed; 2: to a listed one
    QTest::addColumn<bool>("started");

    const QString name = QStringLiteral("zks_nt64_rus.exe");
    const int length = ScriptedReply::ContentLength;
    const int chunked = ScriptedReply::Chunked;
    const int closing = ScriptedReply::CloseDelimited;
    QTest::newRow("signed, with a length") << length << name << "a" << false << false << false << 0 << true;
    QTest::newRow("signed, chunked") << chunked << name << "a" << false << false << false << 0 << true;
    QTest::newRow("signed, ended by closing") << closing << name << "a" << false << false << false << 0 << true;
    QTest::newRow("legacy signature") << length << name << "a" << true << false << false << 0 << true;
    QTest::newRow("tampered, with a valid length") << length << name << "a" << false << true << false << 0 << false;
    QTest::newRow("tampered, legacy signature") << length << name << "a" << true << true << false << 0 << false;
    QTest::newRow("signature missing") << length << name << "a" << false << false << true << 0 << false;
    QTest::newRow("signed by another key") << length << name << "b" << false << false << false << 0 << false;
    QTest::newRow("signed for another installer") << length << "zks_nt32_rus.exe"
                                                  << "a" << false << false << false << 0 << false;
    QTest::newRow("redirected to a host not listed") << length << name << "a" << false << false << false << 1 << false;
    QTest::newRow("redirected to a listed host") << length << name << "a" << false << false << false << 2 << true;
}

// With a pinned key the installer starts only when its signature verifies, however it was framed.
void TestTrialPath::signedInstaller()
{
    QFETCH(int, framing);
    QFETCH(QString, signedName);
    QFETCH(QString, signingKey);
    QFETCH(bool, legacy);
    QFETCH(bool, tampered);
    QFETCH(bool, signatureMissing);
    QFETCH(int, redirect);
    QFETCH(bool, started);

    const QByteArray path = "/home/trial/actual/zks_nt64_rus.exe";
    const QByteArray body = fixture->installerScript().body;
    MinisignWitness::Signing how;
    how.legacy = legacy;
    const QByteArray signature = witness->sign(body, signedName, witness->secretKeyPath(signingKey), how);
    QVERIFY(!signature.isEmpty());
    QByteArray served = body;
    if (tampered)
        served.replace("started", "startex");
    ScriptedReply installer = ScriptedReply::text(200, served, "application/octet-stream");
    installer.framing = ScriptedReply::Framing(framing);

    LoopbackServer other;
    QVERIFY(other.listen());
    if (redirect > 0) {
        other.setReply(path, installer);
        fixture->server().setReply(
            path, ScriptedReply::redirect("http://localhost:" + QByteArray::number(other.port()) + path));
    } else {
        fixture->server().setReply(path, installer);
    }
    fixture->server().setReply(path + ".minisig",
                               signatureMissing ? ScriptedReply::text(404, "Not Found")
                                                : ScriptedReply::text(200, signature));

    Edition edition = fixture->edition();
    edition.installerPublicKey = QString::fromLatin1(witness->publicKeyLine(QStringLiteral("a")));
    if (redirect == 2)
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
    if (signatureMissing || signingKey != QLatin1String("a") || signedName.contains(QLatin1String("32")))
        QVERIFY(fixture->installerRequests().size() == 1);

    if (!started) {
        QCOMPARE(end, 2);
        QCOMPARE(fixture->installerFolders(), QStringList());
        QVERIFY(!QFile::exists(fixture->markerPath()));
        if (redirect == 1)
            QCOMPARE(other.requests().size(), 0);
        return;
    }
    QCOMPARE(end, 0);
    QFile written(fixture->installerFilePath());
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), body);
    QTRY_VERIFY(QFile::exists(fixture->markerPath()));
}

QTEST_MAIN(TestTrialPath)
#include "tst_trialpath.moc"
