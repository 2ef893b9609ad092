#include "partneroffer.h"
#include "standinvariables.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class TestPartnerOffer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void partnerArguments_data();
    void partnerArguments();
    void startsPartnerProgram_data();
    void startsPartnerProgram();
    void missingPartnerProgram();
    void partnerProgramEndsByItself();

private:
    QByteArray recorded() const;

    QTemporaryDir dir;
    QString recordPath;
};

void TestPartnerOffer::init()
{
    QVERIFY(dir.isValid());
    recordPath = dir.path() + QStringLiteral("/record.txt");
    QFile::remove(recordPath);
    qputenv(kPartnerRecordVariable, QFile::encodeName(recordPath));
}

void TestPartnerOffer::cleanup()
{
    qunsetenv(kPartnerRecordVariable);
}

QByteArray TestPartnerOffer::recorded() const
{
    QFile record(recordPath);
    return record.open(QIODevice::ReadOnly) ? record.readAll() : QByteArray();
}

void TestPartnerOffer::partnerArguments_data()
{
    QTest::addColumn<bool>("key1");
    QTest::addColumn<bool>("key2");
    QTest::addColumn<bool>("key3");
    QTest::addColumn<bool>("key4");
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("all") << true << true << true << true
                         << QStringList { QStringLiteral("/yakey1"), QStringLiteral("/yakey2"),
                                          QStringLiteral("/yakey3"), QStringLiteral("/yakey4") };
    QTest::newRow("2 and 4") << false << true << false << true
                             << QStringList { QStringLiteral("/yakey2"), QStringLiteral("/yakey4") };
    QTest::newRow("1 and 3") << true << false << true << false
                             << QStringList { QStringLiteral("/yakey1"), QStringLiteral("/yakey3") };
    QTest::newRow("none") << false << false << false << false << QStringList();
}

void TestPartnerOffer::partnerArguments()
{
    QFETCH(bool, key1);
    QFETCH(bool, key2);
    QFETCH(bool, key3);
    QFETCH(bool, key4);
    QFETCH(QStringList, arguments);

    QCOMPARE(::partnerArguments(key1, key2, key3, key4), arguments);
}

void TestPartnerOffer::startsPartnerProgram_data()
{
    QTest::addColumn<bool>("copyToDirWithSpaces");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("line");

    const QStringList all = ::partnerArguments(true, true, true, true);
    const QStringList twoAndFour = ::partnerArguments(false, true, false, true);
    for (const bool copy : { false, true }) {
        const char* where = copy ? "copy in a dir with spaces: " : "beside the tests: ";
        QTest::addRow("%sall", where) << copy << all << QByteArrayLiteral("/yakey1 /yakey2 /yakey3 /yakey4\n");
        QTest::addRow("%s2 and 4", where) << copy << twoAndFour << QByteArrayLiteral("/yakey2 /yakey4\n");
        QTest::addRow("%snone", where) << copy << QStringList() << QByteArrayLiteral("\n");
    }
}

void TestPartnerOffer::startsPartnerProgram()
{
    QFETCH(bool, copyToDirWithSpaces);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, line);

    // The test executables live in dev/, beside the built YAOffer.exe.
    QString appDir = QCoreApplication::applicationDirPath();
    if (copyToDirWithSpaces) {
        const QString copyDir = dir.path() + QStringLiteral("/Program Files/ZAVIX wizard");
        QVERIFY(QDir().mkpath(copyDir));
        QFile::remove(partnerProgramPath(copyDir));
        QVERIFY(QFile::copy(partnerProgramPath(appDir), partnerProgramPath(copyDir)));
        appDir = copyDir;
    }

    QVERIFY(startPartnerProgram(appDir, arguments));

    QTRY_COMPARE(recorded(), line);
}

void TestPartnerOffer::missingPartnerProgram()
{
    const QString emptyDir = dir.path() + QStringLiteral("/no partner here");
    QVERIFY(QDir().mkpath(emptyDir));

    QVERIFY(!startPartnerProgram(emptyDir, ::partnerArguments(true, true, true, true)));
    QVERIFY(!QFile::exists(recordPath));
}

void TestPartnerOffer::partnerProgramEndsByItself()
{
    qunsetenv(kPartnerRecordVariable);
    QProcess partner;
    QSignalSpy finished(&partner, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    partner.start(partnerProgramPath(QCoreApplication::applicationDirPath()),
                  ::partnerArguments(true, false, true, false));
    QVERIFY(partner.waitForStarted());

    // It shows its window and closes it after 8 seconds; allow plenty for a loaded machine.
    QVERIFY(finished.wait(60000));
    QCOMPARE(partner.exitStatus(), QProcess::NormalExit);
    QCOMPARE(partner.exitCode(), 0);
    QVERIFY(!QFile::exists(recordPath));
}

QTEST_GUILESS_MAIN(TestPartnerOffer)
#include "tst_partneroffer.moc"
