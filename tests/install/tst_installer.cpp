#include "installer.h"
#include "machine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

class TestInstaller : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void installerUrlByArchitecture_data();
    void installerUrlByArchitecture();
    void installerPathJoinsTempDir();
    void downloadPercent_data();
    void downloadPercent();

    void writeInstallerWrites_data();
    void writeInstallerWrites();
    void writeInstallerRefuses_data();
    void writeInstallerRefuses();
    void writeInstallerOverDirectoryFails();
    void writeInstallerIntoMissingDirectoryFails();
    void writeInstallerIntoReadOnlyDirectoryFails();
    void writeInstallerShortWriteFails();

    void startInstallerRunsWrittenScript();
    void startInstallerRunsDemoProduct();
    void startInstallerWithoutFileFails();
    void demoProductEndsByItself();

private:
    void writeOldInstaller();
    QStringList tempEntries() const;

    QTemporaryDir root;
    QString tempDir; // what TMPDIR points at; its name holds spaces
    const QByteArray oldInstaller = QByteArrayLiteral("old installer bytes");
};

void TestInstaller::initTestCase()
{
    QVERIFY(root.isValid());
    // QDir::tempPath() reads TMPDIR on every call; the trailing slash shows the path is cleaned.
    tempDir = root.path() + QStringLiteral("/temp with spaces");
    qputenv("TMPDIR", QFile::encodeName(tempDir + QLatin1Char('/')));
    qunsetenv("ZAVIX_DEMO_PRODUCT_MARKER");
}

void TestInstaller::init()
{
    QVERIFY(QDir().mkpath(tempDir));
}

void TestInstaller::cleanup()
{
    QFile::setPermissions(tempDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(QDir(tempDir).removeRecursively());
    qunsetenv("ZAVIX_DEMO_PRODUCT_MARKER");
}

void TestInstaller::writeOldInstaller()
{
    QFile old(installerPath());
    QVERIFY(old.open(QIODevice::WriteOnly));
    QCOMPARE(old.write(oldInstaller), qint64(oldInstaller.size()));
}

QStringList TestInstaller::tempEntries() const
{
    return QDir(tempDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

static QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestInstaller::installerUrlByArchitecture_data()
{
    QTest::addColumn<int>("architecture");
    QTest::addColumn<QUrl>("expected");

    const QUrl url64(QStringLiteral("http://127.0.0.1:8077/zks/ZavixSetup64.exe"));
    const QUrl url32(QStringLiteral("http://127.0.0.1:8077/zks/Zavix%20Setup.exe"));
    QTest::newRow("x86") << int(ArchitectureIntel) << url32;
    QTest::newRow("x86-64") << int(ArchitectureAmd64) << url64;
    QTest::newRow("ia64") << int(ArchitectureIa64) << url64;
    QTest::newRow("arm") << int(ArchitectureArm) << url64;
    QTest::newRow("arm64") << int(ArchitectureArm64) << url64;
    QTest::newRow("unknown") << int(ArchitectureUnknown) << url64;
}

void TestInstaller::installerUrlByArchitecture()
{
    QFETCH(int, architecture);
    QFETCH(QUrl, expected);

    // The 32-bit address carries a raw space, which only tolerant parsing turns into %20.
    const QUrl url = installerUrl(architecture, QStringLiteral("http://127.0.0.1:8077/zks/ZavixSetup64.exe"),
                                  QStringLiteral("http://127.0.0.1:8077/zks/Zavix Setup.exe"));
    QVERIFY(url.isValid());
    QCOMPARE(url, expected);
}

void TestInstaller::installerPathJoinsTempDir()
{
    QCOMPARE(installerPath(), tempDir + QDir::separator() + QStringLiteral("ZavixInstaller.exe"));
}

void TestInstaller::downloadPercent_data()
{
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("percent");

    constexpr qint64 max = std::numeric_limits<qint64>::max();
    QTest::newRow("1 of 3") << qint64(1) << qint64(3) << 33;
    QTest::newRow("2 of 3") << qint64(2) << qint64(3) << 66;
    QTest::newRow("nothing yet") << qint64(0) << qint64(3) << 0;
    QTest::newRow("all") << qint64(3) << qint64(3) << 100;
    QTest::newRow("total 0") << qint64(5) << qint64(0) << -1;
    QTest::newRow("total unknown") << qint64(5) << qint64(-1) << -1;
    QTest::newRow("beyond 32 bits") << qint64(3000000000) << qint64(6000000000) << 50;
    QTest::newRow("one byte short of 1 TiB") << (qint64(1) << 40) - 1 << (qint64(1) << 40) << 99;
    // From here on received * 100 no longer fits in 64 bits.
    QTest::newRow("just past the product limit") << max / 100 + 1 << qint64(100000000000000000) << 92;
    QTest::newRow("half of the largest") << (qint64(1) << 62) - 1 << max << 49;
    QTest::newRow("largest, all") << max << max << 100;
    QTest::newRow("twice the total") << max << max / 2 << 200;
}

void TestInstaller::downloadPercent()
{
    QFETCH(qint64, received);
    QFETCH(qint64, total);
    QFETCH(int, percent);

    QCOMPARE(::downloadPercent(received, total), percent);
}

void TestInstaller::writeInstallerWrites_data()
{
    QTest::addColumn<bool>("oldFile");
    QTest::addColumn<bool>("lengthAnnounced");

    QTest::newRow("new, length announced") << false << true;
    QTest::newRow("new, no length") << false << false;
    QTest::newRow("replaces old, length announced") << true << true;
    QTest::newRow("replaces old, no length") << true << false;
}

void TestInstaller::writeInstallerWrites()
{
    QFETCH(bool, oldFile);
    QFETCH(bool, lengthAnnounced);

    if (oldFile)
        writeOldInstaller();
    const QByteArray body = QByteArrayLiteral("MZ new installer\0with a zero byte inside");
    const InstallerWrite written = writeInstaller(installerPath(), body, lengthAnnounced ? body.size() : -1);

    QVERIFY2(written.ok, qPrintable(written.error));
    QVERIFY(written.error.isEmpty());
    QCOMPARE(readAll(installerPath()), body);
    QCOMPARE(tempEntries(), QStringList { QStringLiteral("ZavixInstaller.exe") });
}

void TestInstaller::writeInstallerRefuses_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<qint64>("expectedLength");

    QTest::newRow("empty body") << QByteArray() << qint64(-1);
    QTest::newRow("empty body, 0 announced") << QByteArray() << qint64(0);
    QTest::newRow("shorter than announced") << QByteArrayLiteral("MZ cut") << qint64(100);
    QTest::newRow("longer than announced") << QByteArrayLiteral("MZ too long") << qint64(2);
}

void TestInstaller::writeInstallerRefuses()
{
    QFETCH(QByteArray, body);
    QFETCH(qint64, expectedLength);

    writeOldInstaller();
    const InstallerWrite written = writeInstaller(installerPath(), body, expectedLength);

    QVERIFY(!written.ok);
    QVERIFY(!written.error.isEmpty());
    QCOMPARE(readAll(installerPath()), oldInstaller);
    QCOMPARE(tempEntries(), QStringList { QStringLiteral("ZavixInstaller.exe") });
}

void TestInstaller::writeInstallerOverDirectoryFails()
{
    // A rename cannot put a file over a directory that holds something, even for root.
    QVERIFY(QDir(tempDir).mkpath(QStringLiteral("ZavixInstaller.exe")));
    const QString inside = installerPath() + QStringLiteral("/kept");
    {
        QFile kept(inside);
        QVERIFY(kept.open(QIODevice::WriteOnly));
        kept.write(oldInstaller);
    }

    const InstallerWrite written = writeInstaller(installerPath(), QByteArrayLiteral("MZ new"), -1);

    QVERIFY(!written.ok);
    QVERIFY(!written.error.isEmpty());
    QVERIFY(QFileInfo(installerPath()).isDir());
    QCOMPARE(readAll(inside), oldInstaller);
    QCOMPARE(tempEntries(), QStringList { QStringLiteral("ZavixInstaller.exe") });
}

void TestInstaller::writeInstallerIntoMissingDirectoryFails()
{
    const QString missing = tempDir + QStringLiteral("/missing/ZavixInstaller.exe");

    const InstallerWrite written = writeInstaller(missing, QByteArrayLiteral("MZ new"), -1);

    QVERIFY(!written.ok);
    QVERIFY(!written.error.isEmpty());
    QVERIFY(tempEntries().isEmpty());
}

void TestInstaller::writeInstallerIntoReadOnlyDirectoryFails()
{
    writeOldInstaller();
    QVERIFY(QFile::setPermissions(tempDir, QFile::ReadOwner | QFile::ExeOwner));
    auto restore = qScopeGuard(
        [this] { QFile::setPermissions(tempDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); });
    {
        QFile probe(tempDir + QStringLiteral("/probe"));
        if (probe.open(QIODevice::WriteOnly)) {
            probe.remove();
            QSKIP("Permission bits do not stop this user (root) from writing; see writeInstallerOverDirectoryFails");
        }
    }

    const InstallerWrite written = writeInstaller(installerPath(), QByteArrayLiteral("MZ new"), -1);

    QVERIFY(!written.ok);
    QVERIFY(!written.error.isEmpty());
    QCOMPARE(readAll(installerPath()), oldInstaller);
    QCOMPARE(tempEntries(), QStringList { QStringLiteral("ZavixInstaller.exe") });
}

void TestInstaller::writeInstallerShortWriteFails()
{
#ifndef Q_OS_UNIX
    QSKIP("Needs a file size limit to cut the write short");
#else
    writeOldInstaller();
    // A file size limit makes the write fail part way, also for root; without SIGXFSZ ignored it
    // would kill the test instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit oldLimit {};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
    rlimit limit = oldLimit;
    limit.rlim_cur = 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
    auto restore = qScopeGuard([&] {
        setrlimit(RLIMIT_FSIZE, &oldLimit);
        std::signal(SIGXFSZ, oldHandler);
    });

    const QByteArray body(64 * 1024, 'Z');
    const InstallerWrite written = writeInstaller(installerPath(), body, body.size());

    QVERIFY(!written.ok);
    QVERIFY(!written.error.isEmpty());
    QCOMPARE(readAll(installerPath()), oldInstaller);
    QCOMPARE(tempEntries(), QStringList { QStringLiteral("ZavixInstaller.exe") });
#endif
}

void TestInstaller::startInstallerRunsWrittenScript()
{
#ifdef Q_OS_WIN
    QSKIP("Runs a shell script");
#endif
    const QString marker = tempDir + QStringLiteral("/started marker");
    const QByteArray script = "#!/bin/sh\necho started > '" + QFile::encodeName(marker) + "'\n";
    const InstallerWrite written = writeInstaller(installerPath(), script, script.size());
    QVERIFY2(written.ok, qPrintable(written.error));
    // Written without any execute bit, as the wizard writes it.
    QVERIFY(!(QFile::permissions(installerPath()) & QFileDevice::ExeOwner));

    QVERIFY(startInstaller(installerPath()));

    QVERIFY(QFile::permissions(installerPath()) & QFileDevice::ExeOwner);
    QTRY_COMPARE(readAll(marker), QByteArrayLiteral("started\n"));
}

void TestInstaller::startInstallerRunsDemoProduct()
{
    QFile product(QCoreApplication::applicationDirPath() + QStringLiteral("/zavix-demo-product"));
    QVERIFY2(product.open(QIODevice::ReadOnly), qPrintable(product.fileName()));
    const QByteArray bytes = product.readAll();
    const QString marker = tempDir + QStringLiteral("/product marker");
    qputenv("ZAVIX_DEMO_PRODUCT_MARKER", QFile::encodeName(marker));

    QVERIFY(writeInstaller(installerPath(), bytes, bytes.size()).ok);
    QVERIFY(startInstaller(installerPath()));

    QTRY_COMPARE(readAll(marker), QFile::encodeName(installerPath()));
}

void TestInstaller::startInstallerWithoutFileFails()
{
    QVERIFY(!startInstaller(installerPath()));
    QVERIFY(tempEntries().isEmpty());
}

void TestInstaller::demoProductEndsByItself()
{
    QProcess product;
    QSignalSpy finished(&product, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    product.start(QCoreApplication::applicationDirPath() + QStringLiteral("/zavix-demo-product"), QStringList());
    QVERIFY(product.waitForStarted());

    // It closes its message after 8 seconds; allow plenty for a loaded machine.
    QVERIFY(finished.wait(60000));
    QCOMPARE(product.exitStatus(), QProcess::NormalExit);
    QCOMPARE(product.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestInstaller)
#include "tst_installer.moc"
