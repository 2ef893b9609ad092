#include "installer.h"
#include "installerfile.h"
#include "machine.h"
#include "standinvariables.h"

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
    void downloadPercent_data();
    void downloadPercent();

    void installerFileIsPrivate();
    void plantedEntriesAreNotTouched_data();
    void plantedEntriesAreNotTouched();
    void truncateStartsOver();
    void discardRemovesFolder();
    void keptFolderOutlivesTheObject();
    void missingTempDirFails();
    void readOnlyTempDirFails();
    void shortWriteFails();

    void startInstallerRunsWrittenScript();
    void startInstallerRunsDemoProduct();
    void startInstallerWithoutFileFails();
    void demoProductEndsByItself();

private:
    QStringList tempEntries() const;

    QTemporaryDir root;
    QString tempDir; // what TMPDIR points at; its name holds spaces
};

void TestInstaller::initTestCase()
{
    QVERIFY(root.isValid());
    // QDir::tempPath() reads TMPDIR on every call; the trailing slash shows the path is cleaned.
    tempDir = root.path() + QStringLiteral("/temp with spaces");
    qputenv("TMPDIR", QFile::encodeName(tempDir + QLatin1Char('/')));
#ifdef Q_OS_WIN
    // Windows takes its temporary folder from TMP, then TEMP.
    qputenv("TMP", QFile::encodeName(QDir::toNativeSeparators(tempDir)));
    qputenv("TEMP", QFile::encodeName(QDir::toNativeSeparators(tempDir)));
#endif
    qunsetenv(kDemoProductMarkerVariable);
}

void TestInstaller::init()
{
    QVERIFY(QDir().mkpath(tempDir));
}

void TestInstaller::cleanup()
{
    QFile::setPermissions(tempDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(QDir(tempDir).removeRecursively());
    qunsetenv(kDemoProductMarkerVariable);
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

// A fresh folder under the temporary directory that only this user may enter, holding the file.
void TestInstaller::installerFileIsPrivate()
{
    InstallerFile file;
    QVERIFY2(file.created(), qPrintable(file.errorString()));
    QCOMPARE(QFileInfo(file.path()).fileName(), QStringLiteral("ZavixInstaller.exe"));
    QCOMPARE(QFileInfo(file.path()).absolutePath(), file.folderPath());
    QCOMPARE(QFileInfo(file.folderPath()).absolutePath(), tempDir);
    QVERIFY(QFileInfo(file.folderPath()).fileName().startsWith(QStringLiteral("zavix-")));
    // Mode 0700: the owner's bits, none for the group or others.
    const QFileDevice::Permissions ownerAll = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const QFileDevice::Permissions othersAny = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    const QFileDevice::Permissions folderMode = QFile::permissions(file.folderPath());
    QCOMPARE(folderMode & ownerAll, ownerAll);
    QCOMPARE(folderMode & othersAny, QFileDevice::Permissions());

    InstallerFile second;
    QVERIFY(second.created());
    QVERIFY(second.folderPath() != file.folderPath());

    const QByteArray body = QByteArrayLiteral("MZ new installer\0with a zero byte inside");
    QVERIFY(file.append(body.constData(), 5));
    QVERIFY(file.append(body.constData() + 5, body.size() - 5));
    QVERIFY(file.close());
    QCOMPARE(readAll(file.path()), body);
}

void TestInstaller::plantedEntriesAreNotTouched_data()
{
    QTest::addColumn<bool>("asLink");

#ifndef Q_OS_WIN
    // On Windows QFile::link makes a shortcut file, which the file system does not follow.
    QTest::newRow("link to another user's file") << true;
#endif
    QTest::newRow("regular file") << false;
}

// What another local user leaves in the shared temporary directory under the installer's name is
// neither opened, nor followed, nor removed.
void TestInstaller::plantedEntriesAreNotTouched()
{
    QFETCH(bool, asLink);

    const QByteArray victimBytes = QByteArrayLiteral("a file the wizard must not write");
    const QString victim = root.path() + QStringLiteral("/victim");
    {
        QFile planted(victim);
        QVERIFY(planted.open(QIODevice::WriteOnly));
        planted.write(victimBytes);
    }
    const QString plantedPath = tempDir + QStringLiteral("/ZavixInstaller.exe");
    if (asLink)
        QVERIFY(QFile::link(victim, plantedPath));
    else
        QVERIFY(QFile::copy(victim, plantedPath));

    {
        InstallerFile file;
        QVERIFY2(file.created(), qPrintable(file.errorString()));
        QVERIFY(file.path() != plantedPath);
        const QByteArray body = QByteArrayLiteral("MZ installer");
        QVERIFY(file.append(body.constData(), body.size()));
        QVERIFY(file.close());
        QCOMPARE(readAll(file.path()), body);
        file.discard();
    }

    QCOMPARE(readAll(victim), victimBytes);
    QCOMPARE(readAll(plantedPath), victimBytes);
    QCOMPARE(QFileInfo(plantedPath).isSymLink(), asLink);
    QCOMPARE(tempEntries(), QStringList { QStringLiteral("ZavixInstaller.exe") });
}

void TestInstaller::truncateStartsOver()
{
    InstallerFile file;
    QVERIFY(file.created());
    const QByteArray first(100000, 'a');
    const QByteArray second = QByteArrayLiteral("MZ the file sent again");
    QVERIFY(file.append(first.constData(), first.size()));
    QVERIFY(file.truncate());
    QVERIFY(file.append(second.constData(), second.size()));
    QVERIFY(file.close());
    QCOMPARE(readAll(file.path()), second);
}

void TestInstaller::discardRemovesFolder()
{
    InstallerFile file;
    QVERIFY(file.created());
    QVERIFY(file.append("MZ", 2));
    file.discard();
    QVERIFY(!QFileInfo::exists(file.folderPath()));
    QVERIFY(tempEntries().isEmpty());
}

void TestInstaller::keptFolderOutlivesTheObject()
{
    QString path;
    {
        InstallerFile file;
        QVERIFY(file.created());
        QVERIFY(file.append("MZ", 2));
        QVERIFY(file.close());
        path = file.path();
        file.keep();
    }
    QCOMPARE(readAll(path), QByteArrayLiteral("MZ"));

    {
        InstallerFile dropped;
        QVERIFY(dropped.created());
        path = dropped.folderPath();
    }
    QVERIFY(!QFileInfo::exists(path));
}

// Qt then reports an empty temporary path, which must not become the root directory.
void TestInstaller::missingTempDirFails()
{
    QVERIFY(QDir(tempDir).removeRecursively());
    InstallerFile file;
    QVERIFY(!file.created());
    QVERIFY(!file.errorString().isEmpty());
    QVERIFY(!QFileInfo::exists(tempDir));
}

void TestInstaller::readOnlyTempDirFails()
{
    QVERIFY(QFile::setPermissions(tempDir, QFile::ReadOwner | QFile::ExeOwner));
    auto restore = qScopeGuard(
        [this] { QFile::setPermissions(tempDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); });
    {
        QFile probe(tempDir + QStringLiteral("/probe"));
        if (probe.open(QIODevice::WriteOnly)) {
            probe.remove();
            QSKIP("Permission bits do not stop this user (root) from writing");
        }
    }

    InstallerFile file;
    QVERIFY(!file.created());
    QVERIFY(!file.errorString().isEmpty());
    QVERIFY(tempEntries().isEmpty());
}

void TestInstaller::shortWriteFails()
{
#ifndef Q_OS_UNIX
    QSKIP("Needs a file size limit to cut the write short");
#else
    InstallerFile file;
    QVERIFY(file.created());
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
    QVERIFY(!file.append(body.constData(), body.size()));
    QVERIFY(!file.errorString().isEmpty());
#endif
}

void TestInstaller::startInstallerRunsWrittenScript()
{
#ifdef Q_OS_WIN
    QSKIP("Runs a shell script");
#endif
    const QString marker = tempDir + QStringLiteral("/started marker");
    const QByteArray script = "#!/bin/sh\necho started > '" + QFile::encodeName(marker) + "'\n";
    InstallerFile file;
    QVERIFY(file.append(script.constData(), script.size()));
    QVERIFY(file.close());
    // Written without any execute bit, as the wizard writes it.
    QVERIFY(!(QFile::permissions(file.path()) & QFileDevice::ExeOwner));

    QVERIFY(startInstaller(file.path()));

    QVERIFY(QFile::permissions(file.path()) & QFileDevice::ExeOwner);
    QTRY_COMPARE(readAll(marker), QByteArrayLiteral("started\n"));
}

void TestInstaller::startInstallerRunsDemoProduct()
{
    QFile product(QCoreApplication::applicationDirPath() + QStringLiteral("/" ZAVIX_DEMO_PRODUCT_FILE_NAME));
    QVERIFY2(product.open(QIODevice::ReadOnly), qPrintable(product.fileName()));
    const QByteArray bytes = product.readAll();
    const QString marker = tempDir + QStringLiteral("/product marker");
    qputenv(kDemoProductMarkerVariable, QFile::encodeName(marker));

    InstallerFile file;
    QVERIFY(file.append(bytes.constData(), bytes.size()));
    QVERIFY(file.close());
    QVERIFY(startInstaller(file.path()));

    QTRY_COMPARE(readAll(marker), QFile::encodeName(QDir::toNativeSeparators(file.path())));
}

void TestInstaller::startInstallerWithoutFileFails()
{
    QVERIFY(!startInstaller(tempDir + QStringLiteral("/ZavixInstaller.exe")));
    QVERIFY(tempEntries().isEmpty());
}

void TestInstaller::demoProductEndsByItself()
{
    QProcess product;
    QSignalSpy finished(&product, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    product.start(QCoreApplication::applicationDirPath() + QStringLiteral("/" ZAVIX_DEMO_PRODUCT_FILE_NAME),
                  QStringList());
    QVERIFY(product.waitForStarted());

    // It closes its message after 8 seconds; allow plenty for a loaded machine.
    QVERIFY(finished.wait(60000));
    QCOMPARE(product.exitStatus(), QProcess::NormalExit);
    QCOMPARE(product.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestInstaller)
#include "tst_installer.moc"
