#include "paintprobe.h"
#include "singleinstanceguard.h"
#include "startup.h"
#include "wizarddriver.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QTimer>
#include <QTranslator>

#include <cstdio>

namespace {

// The size of the installer the wizard left in its private folder under the temporary directory.
// Other folders named zavix-* may sit beside it, so the folder is the one holding it.
qint64 installerSize()
{
    const QDir temp(QDir::tempPath());
    for (const QString& folder : temp.entryList({ QStringLiteral("zavix-*") }, QDir::Dirs | QDir::Hidden)) {
        const QFileInfo installer(temp.filePath(folder + QStringLiteral("/ZavixInstaller.exe")));
        if (installer.exists())
            return installer.size();
    }
    return -1;
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 where there is none.
qint64 statusKib(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

} // namespace

// Starts the wizard as main() does, with its servers pointed at the bench driver's loopback server,
// and reports to the driver on stdout.
//   start:    "painted" once the waiting screen's first paint is done, "welcome" once the welcome
//             screen has been painted after the price reply, then exits.
//   download: on the welcome screen notes the idle memory, starts the installer download as the
//             main button does, and when the wizard quits after starting the installer prints
//             "download <ns to quit> <ns to the last byte> <idle KiB> <peak KiB> <bytes written>".
int main(int argc, char* argv[])
{
    const bool startMode = argc == 3 && qstrcmp(argv[1], "start") == 0;
    const bool downloadMode = argc == 3 && qstrcmp(argv[1], "download") == 0;
    if (!startMode && !downloadMode) {
        std::fprintf(stderr, "usage: %s start|download HOST:PORT\n", argv[0]);
        return 2;
    }
    const QString host = QString::fromLatin1(argv[2]);

    SingleInstanceGuard guard(QStringLiteral("zavix_bench_wizard"));
    if (!guard.claimInstance())
        return 3;

    qputenv("QT_DEVICE_PIXEL_RATIO", "auto");
    QApplication application(argc, argv);

    QTranslator translator;
    installQtTranslationAndFonts(application, translator);
    // The edition and machine main() would use, only the servers are the driver's loopback shop.
    WizardDriver driver;
    Edition edition = Edition::builtIn();
    edition.useOneServer(host);
    // The bench signs its installer afresh: remembering that would refuse the demo shop's older one.
    Platform machine = Platform::current();
    machine.signingTimeRecordPath.clear();
    MainWindow* window = driver.create(edition, machine);
    window->setDistributiv();

    const QWidget* welcome = driver.widget<QWidget>("secondStepWidget");
    if (!welcome) {
        std::fprintf(stderr, "the form has no secondStepWidget\n");
        return 4;
    }

    QElapsedTimer clock;
    qint64 receivedNs = -1; // the last byte's progress report: the transfer is over
    qint64 quitNs = -1; // the installer written and started, the wizard quits
    qint64 idleKib = -1;
    const auto startDownload = [&] {
        idleKib = statusKib("VmRSS");
        clock.start();
        // The installer's progress bar, not a downloader: the signature file is fetched first by a
        // downloader of its own.
        const QProgressBar* progress = driver.widget<QProgressBar>("progressBar_2");
        QObject::connect(progress, &QProgressBar::valueChanged, [&, progress](int value) {
            if (value > 0 && value == progress->maximum())
                receivedNs = clock.nsecsElapsed();
        });
        driver.startInstallerDownload();
    };
    QObject::connect(&application, &QCoreApplication::aboutToQuit, [&] {
        if (clock.isValid())
            quitNs = clock.nsecsElapsed();
    });

    PaintProbe waitingPainted(
        window, [] { return true; }, [] { reportLine("painted"); });
    PaintProbe welcomePainted(
        window, [welcome] { return welcome->isVisible(); },
        [&] {
            if (startMode) {
                reportLine("welcome");
                QCoreApplication::exit(0);
                return;
            }
            // The price reply's page views and repaints settle before the idle memory is read.
            QTimer::singleShot(300, window, startDownload);
        });

    // A failed price query or download ends on the error screen, where the wizard would wait for
    // the user: report it instead of waiting for the driver's deadline.
    const QWidget* errorScreen = driver.widget<QWidget>("errorStepWidget");
    PaintProbe errorPainted(
        window, [errorScreen] { return errorScreen && errorScreen->isVisible(); },
        [] {
            std::fprintf(stderr, "the wizard shows its error screen\n");
            QCoreApplication::exit(6);
        });

    window->show();
    const int code = application.exec();
    if (downloadMode && code == 0) {
        if (quitNs < 0 || receivedNs < 0)
            return 5;
        reportLine("download " + QByteArray::number(quitNs) + ' ' + QByteArray::number(receivedNs) + ' '
                   + QByteArray::number(idleKib) + ' ' + QByteArray::number(statusKib("VmHWM")) + ' '
                   + QByteArray::number(installerSize()));
    }
    return code;
}
