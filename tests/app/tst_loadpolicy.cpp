#include "loadpolicy.h"
#include "standinvariables.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int kProcessWaitMs = 30000;

// The wizard prints its first page view at the end of its window's constructor, after the form's
// pictures and the waiting animation have been read.
constexpr char kWindowBuilt[] = "screen-1";

QString pluginFileName(const QString& built)
{
    return QFileInfo(built).fileName();
}

} // namespace

class TestLoadPolicy : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pluginFolderOptionsAreDropped_data();
    void pluginFolderOptionsAreDropped();
    void plantedPluginIsNeverLoaded_data();
    void plantedPluginIsNeverLoaded();

private:
    QTemporaryDir runtimeDirectory;
};

void TestLoadPolicy::initTestCase()
{
    // The wizards started here keep their instance lock in a runtime directory of the test's own.
    QVERIFY(runtimeDirectory.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDirectory.path()));
}

void TestLoadPolicy::pluginFolderOptionsAreDropped_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("kept");

    const QString program = QStringLiteral("zavix-installer");
    QTest::newRow("none") << QStringList { program } << QStringList { program };
    QTest::newRow("option and its value")
        << QStringList { program, QStringLiteral("-platformpluginpath"), QStringLiteral("/tmp/p") }
        << QStringList { program };
    QTest::newRow("double dash") << QStringList { program, QStringLiteral("--platformpluginpath"),
                                                  QStringLiteral("/tmp/p"), QStringLiteral("-style"),
                                                  QStringLiteral("fusion") }
                                 << QStringList { program, QStringLiteral("-style"), QStringLiteral("fusion") };
    QTest::newRow("others kept in order")
        << QStringList { program, QStringLiteral("a"), QStringLiteral("-platformpluginpath"), QStringLiteral("/x"),
                         QStringLiteral("b") }
        << QStringList { program, QStringLiteral("a"), QStringLiteral("b") };
    QTest::newRow("option last, no value")
        << QStringList { program, QStringLiteral("-platformpluginpath") } << QStringList { program };
    QTest::newRow("program named like the option") << QStringList { QStringLiteral("-platformpluginpath") }
                                                   << QStringList { QStringLiteral("-platformpluginpath") };
}

void TestLoadPolicy::pluginFolderOptionsAreDropped()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, kept);

    QList<QByteArray> storage;
    std::vector<char*> argv;
    for (const QString& argument : arguments)
        storage.append(argument.toLocal8Bit());
    for (QByteArray& argument : storage)
        argv.push_back(argument.data());

    const std::vector<char*> result = withoutPluginFolderOptions(static_cast<int>(argv.size()), argv.data());
    QCOMPARE(result.back(), nullptr);
    QStringList got;
    for (std::size_t i = 0; i + 1 < result.size(); ++i)
        got.append(QString::fromLocal8Bit(result[i]));
    QCOMPARE(got, kept);
}

void TestLoadPolicy::plantedPluginIsNeverLoaded_data()
{
    QTest::addColumn<QString>("namedBy");

    QTest::newRow("QT_PLUGIN_PATH") << QStringLiteral("QT_PLUGIN_PATH");
    QTest::newRow("QT_QPA_PLATFORM_PLUGIN_PATH") << QStringLiteral("QT_QPA_PLATFORM_PLUGIN_PATH");
    QTest::newRow("-platformpluginpath") << QStringLiteral("-platformpluginpath");
    QTest::newRow("qt.conf beside the program") << QStringLiteral("qt.conf");
    QTest::newRow("plugin folders beside the program") << QStringLiteral("beside");
}

// A copy of the shipped wizard alone in a folder, and plugins planted where Qt would look if the
// environment, the command line or a file beside the program had a say. The wizard builds its
// window, pictures and animation included, and never loads them.
void TestLoadPolicy::plantedPluginIsNeverLoaded()
{
    QFETCH(QString, namedBy);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    QDir folders(root.path());
    QVERIFY(folders.mkdir(QStringLiteral("program")));
    const QString programFolder = root.filePath(QStringLiteral("program"));
    const QString program = programFolder + QLatin1Char('/') + QFileInfo(QStringLiteral(ZAVIX_WIZARD_FILE)).fileName();
    QVERIFY(QFile::copy(QStringLiteral(ZAVIX_WIZARD_FILE), program));

    const QString plugins
        = namedBy == QLatin1String("beside") ? programFolder : root.filePath(QStringLiteral("plugins"));
    QVERIFY(QDir().mkpath(plugins + QStringLiteral("/imageformats")));
    QVERIFY(QDir().mkpath(plugins + QStringLiteral("/platforms")));
    QVERIFY(QFile::copy(QStringLiteral(ZAVIX_TEST_PLANTED_IMAGE_PLUGIN),
                        plugins + QStringLiteral("/imageformats/")
                            + pluginFileName(QStringLiteral(ZAVIX_TEST_PLANTED_IMAGE_PLUGIN))));
    QVERIFY(QFile::copy(QStringLiteral(ZAVIX_TEST_PLANTED_PLATFORM_PLUGIN),
                        plugins + QStringLiteral("/platforms/")
                            + pluginFileName(QStringLiteral(ZAVIX_TEST_PLANTED_PLATFORM_PLUGIN))));

    const QString marker = root.filePath(QStringLiteral("marker"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kPlantedMarkerVariable), marker);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QStringList arguments;
    if (namedBy == QLatin1String("QT_PLUGIN_PATH"))
        environment.insert(namedBy, plugins);
    else if (namedBy == QLatin1String("QT_QPA_PLATFORM_PLUGIN_PATH"))
        environment.insert(namedBy, plugins + QStringLiteral("/platforms"));
    else if (namedBy == QLatin1String("-platformpluginpath"))
        arguments << namedBy << plugins + QStringLiteral("/platforms");
    if (namedBy == QLatin1String("qt.conf")) {
        QFile conf(programFolder + QStringLiteral("/qt.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("[Paths]\nPlugins=" + QFile::encodeName(plugins) + "\n");
    }

    QProcess wizard;
    wizard.setProcessEnvironment(environment);
    wizard.setProcessChannelMode(QProcess::MergedChannels);
    wizard.start(program, arguments);
    QVERIFY2(wizard.waitForStarted(kProcessWaitMs), qPrintable(wizard.errorString()));
    QByteArray output;
    QTRY_VERIFY2_WITH_TIMEOUT((output += wizard.readAll()).contains(kWindowBuilt)
                                  || wizard.state() == QProcess::NotRunning,
                              output.constData(), kProcessWaitMs);
    const bool built = output.contains(kWindowBuilt);
    wizard.kill();
    wizard.waitForFinished(kProcessWaitMs);

    QFile written(marker);
    QVERIFY2(!written.exists(), written.open(QIODevice::ReadOnly) ? written.readAll().constData() : "");
    QVERIFY2(built, output.constData());
}

QTEST_GUILESS_MAIN(TestLoadPolicy)

#include "tst_loadpolicy.moc"
