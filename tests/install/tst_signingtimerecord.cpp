#include "signingtimerecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

class TestSigningTimeRecord : public QObject
{
    Q_OBJECT

private slots:
    void keepsTheNewest();
    void unreadableRecordCountsAsNone_data();
    void unreadableRecordCountsAsNone();
    void folderOthersCanWriteIsNotTrusted_data();
    void folderOthersCanWriteIsNotTrusted();
    void emptyPathKeepsNothing();
};

void TestSigningTimeRecord::keepsTheNewest()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString path = home.filePath(QStringLiteral("data/zavix-installer/newest"));
    const SigningTimeRecord record(path);
    QCOMPARE(record.newest(), qint64(0));

    QVERIFY(record.remember(1797114058));
    QCOMPARE(record.newest(), qint64(1797114058));
    // An older time, from a second record on the same file as a later run would make, lowers nothing.
    QVERIFY(SigningTimeRecord(path).remember(1700000000));
    QCOMPARE(SigningTimeRecord(path).newest(), qint64(1797114058));
    QVERIFY(record.remember(1797114059));
    QCOMPARE(record.newest(), qint64(1797114059));

    // The folder is made for this user alone.
    const QFileInfo folder(QFileInfo(path).path());
    QCOMPARE(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
             QFile::Permissions());
}

void TestSigningTimeRecord::unreadableRecordCountsAsNone_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("newest");

    QTest::newRow("number and line end") << QByteArray("1797114058\n") << qint64(1797114058);
    QTest::newRow("empty") << QByteArray() << qint64(0);
    QTest::newRow("not a number") << QByteArray("tomorrow\n") << qint64(0);
    QTest::newRow("negative") << QByteArray("-5\n") << qint64(0);
    QTest::newRow("a large file") << QByteArray(1 << 20, '7') << qint64(0);
}

void TestSigningTimeRecord::unreadableRecordCountsAsNone()
{
    QFETCH(QByteArray, content);
    QFETCH(qint64, newest);

    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString path = home.filePath(QStringLiteral("newest"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    QCOMPARE(SigningTimeRecord(path).newest(), newest);
    // A good time replaces what could not be read.
    QVERIFY(SigningTimeRecord(path).remember(42));
    QCOMPARE(SigningTimeRecord(path).newest(), qMax(newest, qint64(42)));
}

void TestSigningTimeRecord::folderOthersCanWriteIsNotTrusted_data()
{
    QTest::addColumn<QString>("folder"); // "group-writable", "world-writable", "another user's", "link"

    QTest::newRow("group-writable") << "group-writable";
    QTest::newRow("world-writable") << "world-writable";
    QTest::newRow("another user's") << "another user's";
    QTest::newRow("a link to a private folder") << "link";
}

// Someone else who could write the record could raise it and refuse every installer, or lower it
// and let an old one back in.
void TestSigningTimeRecord::folderOthersCanWriteIsNotTrusted()
{
#ifdef Q_OS_WIN
    QSKIP("on Windows the record lives in the user's own profile, whose access list Windows keeps");
#else
    QFETCH(QString, folder);

    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString privateFolder = home.filePath(QStringLiteral("private"));
    QVERIFY(QDir().mkdir(privateFolder));
    QFile planted(privateFolder + QStringLiteral("/newest"));
    QVERIFY(planted.open(QIODevice::WriteOnly));
    planted.write("1797114058\n");
    planted.close();

    const QString recordFolder = home.filePath(QStringLiteral("record"));
    const QByteArray name = QFile::encodeName(recordFolder);
    if (folder == QLatin1String("link")) {
        QVERIFY(QFile::link(privateFolder, recordFolder));
    } else {
        QVERIFY(QDir().rename(privateFolder, recordFolder));
        if (folder == QLatin1String("group-writable"))
            QVERIFY(::chmod(name.constData(), 0770) == 0);
        if (folder == QLatin1String("world-writable"))
            QVERIFY(::chmod(name.constData(), 0777) == 0);
        if (folder == QLatin1String("another user's")) {
            if (::geteuid() != 0)
                QSKIP("needs root to give the folder to another user");
            QVERIFY(::chown(name.constData(), 65534, 65534) == 0);
        }
    }

    const SigningTimeRecord record(recordFolder + QStringLiteral("/newest"));
    QCOMPARE(record.newest(), qint64(0));
    QVERIFY(!record.remember(1900000000));
    QFile kept(recordFolder + QStringLiteral("/newest"));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("1797114058\n"));
#endif
}

void TestSigningTimeRecord::emptyPathKeepsNothing()
{
    const SigningTimeRecord record { QString() };
    QVERIFY(!record.remember(1797114058));
    QCOMPARE(record.newest(), qint64(0));
}

QTEST_GUILESS_MAIN(TestSigningTimeRecord)
#include "tst_signingtimerecord.moc"
