#include "edition.h"
#include "singleinstanceguard.h"
#include "startup.h"

#include <QFontDatabase>
#include <QLabel>
#include <QProcess>
#include <QRawFont>
#include <QtTest>

namespace {

constexpr int kProcessWaitMs = 30000;

// The key main() claims; the test looks at the same system objects a real second copy would.
const QString kInstanceKey = QStringLiteral("mtom_wvovcw_wbz");

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void secondCopyExitsAtOnceWhileFirstRuns();
    void windowTitleIsProductDisplayName_data();
    void windowTitleIsProductDisplayName();
    void segoeUiStyleSheetsRenderCyrillic();

private:
    void startInstaller(QProcess& process);
};

void TestStartup::startInstaller(QProcess& process)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/zavix-installer"), QStringList());
    QVERIFY2(process.waitForStarted(kProcessWaitMs), qPrintable(process.errorString()));
}

void TestStartup::secondCopyExitsAtOnceWhileFirstRuns()
{
    // Made before any copy starts, the lock belongs to this process, so killing a copy leaves no
    // semaphore behind.
    SingleInstanceGuard observer(kInstanceKey);
    QVERIFY2(!observer.isOtherInstanceRunning(), "a wizard copy is already running on this machine");

    QProcess first;
    startInstaller(first);
    QTRY_VERIFY_WITH_TIMEOUT(observer.isOtherInstanceRunning(), kProcessWaitMs);

    QProcess second;
    startInstaller(second);
    QVERIFY(second.waitForFinished(kProcessWaitMs));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    // It quit before Qt's application object existed: not a line of output, let alone a window.
    QCOMPARE(second.readAll(), QByteArray());

    QCOMPARE(first.state(), QProcess::Running);
    QVERIFY(observer.isOtherInstanceRunning());

    // A copy started after the first one died takes over.
    first.kill();
    QVERIFY(first.waitForFinished(kProcessWaitMs));
    QProcess next;
    startInstaller(next);
    QTRY_VERIFY_WITH_TIMEOUT(observer.isOtherInstanceRunning(), kProcessWaitMs);
    QCOMPARE(next.state(), QProcess::Running);
    next.kill();
    QVERIFY(next.waitForFinished(kProcessWaitMs));
}

void TestStartup::windowTitleIsProductDisplayName_data()
{
    QTest::addColumn<QString>("distributionKey");
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("title");

    const Edition builtIn = Edition::builtIn();
    if (builtIn.distributionKey == QLatin1String("zks"))
        QTest::newRow("built-in") << builtIn.distributionKey << builtIn.layout
                                  << QStringLiteral("ZAVIX ORB77 Kestrix Family");
    QTest::newRow("zav small") << QStringLiteral("zav") << QStringLiteral("small")
                               << QStringLiteral("ZAVIX ORB77 Антивирус");
}

void TestStartup::windowTitleIsProductDisplayName()
{
    QFETCH(QString, distributionKey);
    QFETCH(QString, layout);
    QFETCH(QString, title);

    Edition edition = Edition::builtIn();
    edition.distributionKey = distributionKey;
    edition.layout = layout;
    QCOMPARE(installerWindowTitle(edition), title);
}

void TestStartup::segoeUiStyleSheetsRenderCyrillic()
{
    if (QFontDatabase().families().contains(QStringLiteral("Segoe UI")))
        QSKIP("Segoe UI is installed here; no fallback is needed");

    installFontFallback();
    QLabel label(QStringLiteral("Установить пробную версию"));
    label.setStyleSheet(QStringLiteral("font: 14px \"Segoe UI\";"));
    label.ensurePolished();
    QCOMPARE(label.fontInfo().family(), QStringLiteral("PT Sans"));
    const QRawFont raw = QRawFont::fromFont(label.font());
    for (const QChar c : label.text())
        QVERIFY2(raw.supportsCharacter(c), qPrintable(QString(c)));

    // Widgets without a font of their own get Segoe UI 9 pt, as on Windows.
    QLabel plain(QStringLiteral("Загрузка..."));
    QCOMPARE(plain.fontInfo().family(), QStringLiteral("PT Sans"));
    QCOMPARE(plain.font().pointSize(), 9);
}

QTEST_MAIN(TestStartup)

#include "tst_startup.moc"
