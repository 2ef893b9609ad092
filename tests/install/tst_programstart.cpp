#include "programstart.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestProgramStart : public QObject
{
    Q_OBJECT

private slots:
    void onlyAFullPathStarts_data();
    void onlyAFullPathStarts();
    void windowsCommandLine_data();
    void windowsCommandLine();
};

void TestProgramStart::onlyAFullPathStarts_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("started");

    QTest::newRow("bare name found on PATH") << QStringLiteral("planted-program") << false;
    QTest::newRow("relative to the working folder") << QStringLiteral("./planted-program") << false;
    QTest::newRow("relative folder") << QStringLiteral("work/planted-program") << false;
    QTest::newRow("full path") << QStringLiteral("FULL") << true;
}

// The same program lies on PATH, in the working folder and below it: only its full path runs it.
void TestProgramStart::onlyAFullPathStarts()
{
#ifdef Q_OS_WIN
    QSKIP("Runs a shell script");
#endif
    QFETCH(QString, program);
    QFETCH(bool, started);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString marker = root.filePath(QStringLiteral("marker"));
    const QByteArray script = "#!/bin/sh\necho \"$@\" >> '" + QFile::encodeName(marker) + "'\n";
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("work/work")));
    for (const QString& folder : { QStringLiteral("work"), QStringLiteral("work/work") }) {
        QFile planted(root.filePath(folder) + QStringLiteral("/planted-program"));
        QVERIFY(planted.open(QIODevice::WriteOnly));
        planted.write(script);
        planted.close();
        QVERIFY(planted.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }
    if (program == QLatin1String("FULL"))
        program = root.filePath(QStringLiteral("work/planted-program"));

    const QByteArray path = qgetenv("PATH");
    const QString previousFolder = QDir::currentPath();
    qputenv("PATH", QFile::encodeName(root.filePath(QStringLiteral("work"))) + ':' + path);
    QVERIFY(QDir::setCurrent(root.filePath(QStringLiteral("work"))));
    const bool result = startProgramByFullPath(program, { QStringLiteral("/yakey1"), QStringLiteral("a b") });
    QDir::setCurrent(previousFolder);
    qputenv("PATH", path);

    QCOMPARE(result, started);
    if (started) {
        const auto written = [&] {
            QFile file(marker);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        QTRY_COMPARE(written(), QByteArray("/yakey1 a b\n"));
    } else {
        // A started program writes within milliseconds; a refused one was never started at all,
        // which the result already says. The marker stays absent either way it is looked at.
        QVERIFY(!QFile::exists(marker));
    }
}

void TestProgramStart::windowsCommandLine_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("line");

    QTest::newRow("no arguments") << QStringLiteral(
        "C:/Users/Иван Петров/AppData/Local/Temp/zavix-a1/ZavixInstaller.exe")
                                  << QStringList()
                                  << QStringLiteral("\"C:\\Users\\Иван Петров\\AppData\\Local\\Temp\\zavix-a1\\"
                                                    "ZavixInstaller.exe\"");
    QTest::newRow("flags") << QStringLiteral("D:/Downloads/YAOffer.exe")
                           << QStringList { QStringLiteral("/yakey1"), QStringLiteral("/yakey4") }
                           << QStringLiteral("\"D:\\Downloads\\YAOffer.exe\" /yakey1 /yakey4");
    QTest::newRow("space, quote, backslashes")
        << QStringLiteral("C:/p.exe")
        << QStringList { QStringLiteral("a b"), QStringLiteral("say \"hi\""), QStringLiteral("dir\\"),
                         QStringLiteral("x\\\"y"), QString() }
        << QStringLiteral("\"C:\\p.exe\" \"a b\" \"say \\\"hi\\\"\" dir\\ \"x\\\\\\\"y\" \"\"");
    QTest::newRow("trailing backslash in quotes")
        << QStringLiteral("C:/p.exe") << QStringList { QStringLiteral("C:\\a b\\") }
        << QStringLiteral("\"C:\\p.exe\" \"C:\\a b\\\\\"");
}

void TestProgramStart::windowsCommandLine()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, line);

    QCOMPARE(::windowsCommandLine(program, arguments), line);
}

QTEST_GUILESS_MAIN(TestProgramStart)
#include "tst_programstart.moc"
