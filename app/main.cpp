#include "mainwindow.h"
#include "singleinstanceguard.h"
#include "startup.h"

#include <QApplication>
#include <QTranslator>

#include <cstdio>

int main(int argc, char* argv[])
{
    SingleInstanceGuard guard(QStringLiteral("mtom_wvovcw_wbz"));
    if (!guard.claimInstance()) {
        // This user's copy runs already: quit without a word. A guard that could not tell says so.
        if (guard.failure().isEmpty())
            return 0;
        std::fprintf(stderr, "zavix-installer: %s\n", guard.failure().toLocal8Bit().constData());
        return 1;
    }

    qputenv("QT_DEVICE_PIXEL_RATIO", "auto");
    QApplication application(argc, argv);

    QTranslator translator;
    installQtTranslationAndFonts(application, translator);
    MainWindow window;
    window.setDistributiv();
    window.setWindowTitle(window.productDisplayName());
    window.show();
    return application.exec();
}
