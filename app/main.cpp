#include "addressopening.h"
#include "loadpolicy.h"
#include "mainwindow.h"
#include "privatefolder.h"
#include "singleinstanceguard.h"
#include "startup.h"

#include <QApplication>
#include <QTranslator>

int main(int argc, char* argv[])
{
    // Before anything loads a DLL by name.
    if (!restrictLibrarySearch()) {
        reportStartFailure(QStringLiteral("cannot keep DLLs from being loaded out of this folder"));
        return 1;
    }

    SingleInstanceGuard guard(QStringLiteral("mtom_wvovcw_wbz"));
    if (!guard.claimInstance()) {
        // This user's copy runs already: quit without a word. A guard that could not tell says so.
        if (guard.failure().isEmpty())
            return 0;
        reportStartFailure(guard.failure());
        return 1;
    }

    qputenv("QT_DEVICE_PIXEL_RATIO", "auto");
    fixQtPluginFolders();
    std::vector<char*> arguments = withoutPluginFolderOptions(argc, argv);
    int argumentCount = static_cast<int>(arguments.size()) - 1;
    QApplication application(argumentCount, arguments.data());

#ifdef Q_OS_WIN
    // Web addresses open in the logged-on user's own browser, not in one started elevated.
    AddressOpener addresses(processIsElevated(), openThroughDesktopShell, openTheSystemWay);
#endif

    QTranslator translator;
    installQtTranslationAndFonts(application, translator);
    MainWindow window;
    window.setDistributiv();
    window.setWindowTitle(window.productDisplayName());
    window.show();
    return application.exec();
}
