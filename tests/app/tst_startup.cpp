#include "edition.h"
#include "mainwindow.h"
#include "platform.h"
#include "singleinstanceguard.h"
#include "startup.h"

#include <QFontDatabase>
#include <QLabel>
#include <QProcess>
#include <QRawFont>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr int kProcessWaitMs = 30000;

// The key main() claims; the test looks at the same system objects a real second copy would.
const QString kInstanceKey = QStringLiteral("mtom_wvovcw_wbz");

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void secondCopyExitsAtOnceWhileFirstRuns();
    void guardThatCannotTellSaysSo();
    void windowTitleIsProductDisplayName_data();
    void windowTitleIsProductDisplayName();
    void segoeUiStyleSheetsRenderCyrillic();
    void qtTextsAreRussianFromInsideTheProgram();

private:
    void startInstaller(QProcess& process, QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());

    QTemporaryDir runtimeDirectory;
};

void TestStartup::initTestCase()
{
    // The copies started here, and the observer, keep the instance's lock file in a runtime
    // directory of the test's own: a wizard the developer runs meanwhile does not count.
    QVERIFY(runtimeDirectory.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDirectory.path()));
}

void TestStartup::startInstaller(QProcess& process, QProcessEnvironment environment)
{
#ifdef Q_OS_WIN
    // The shipped program has Windows' own window system alone; under Wine it draws on the run's
    // screen.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
#else
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
#endif
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(ZAVIX_WIZARD_FILE), QStringList());
    QVERIFY2(process.waitForStarted(kProcessWaitMs), qPrintable(process.errorString()));
}

void TestStartup::secondCopyExitsAtOnceWhileFirstRuns()
{
    SingleInstanceGuard observer(kInstanceKey);
    QVERIFY(!observer.isOtherInstanceRunning());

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

// No runtime directory, and the fallback in the home directory writable by anyone: the guard
// cannot tell whether another copy runs. The copy says so and ends, rather than hide it or hang.
void TestStartup::guardThatCannotTellSaysSo()
{
#ifdef Q_OS_WIN
    QSKIP("The Windows guard's objects live in the session's namespace: no directory to spoil");
#else
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString userDirectory = home.filePath(QStringLiteral(".zavix-installer"));
    QVERIFY(QDir().mkdir(userDirectory));
    QVERIFY(::chmod(QFile::encodeName(userDirectory).constData(), 0777) == 0);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    environment.insert(QStringLiteral("HOME"), home.path());

    QProcess copy;
    startInstaller(copy, environment);
    QVERIFY2(copy.waitForFinished(5000), "the copy neither started nor gave up");
    QCOMPARE(copy.exitStatus(), QProcess::NormalExit);
    QCOMPARE(copy.exitCode(), 1);
    const QByteArray said = copy.readAll();
    QVERIFY2(said.startsWith("zavix-installer: cannot make sure that only one copy runs: "), said.constData());
    QVERIFY2(said.contains(QFile::encodeName(userDirectory)), said.constData());
#endif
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
    // main() titles the window with what the window reports.
    const MainWindow window(edition, Platform::current());
    QCOMPARE(window.productDisplayName(), title);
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

#ifndef Q_OS_WIN
    // Widgets without a font of their own get Segoe UI 9 pt, as Windows gives them.
    QLabel plain(QStringLiteral("Загрузка..."));
    QCOMPARE(plain.fontInfo().family(), QStringLiteral("PT Sans"));
    QCOMPARE(plain.font().pointSize(), 9);
#endif
}

// Qt's standard buttons speak Russian from the translation built into the program: a Windows
// program has no translations folder beside it.
void TestStartup::qtTextsAreRussianFromInsideTheProgram()
{
    QTranslator translator;
    installQtTranslationAndFonts(*qApp, translator);
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Отмена"));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Да"));
    QCoreApplication::removeTranslator(&translator);
}

QTEST_MAIN(TestStartup)

#include "tst_startup.moc"
