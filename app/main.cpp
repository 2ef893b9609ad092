#include "mainwindow.h"
#include "singleinstanceguard.h"
#include "startup.h"

#include <QApplication>
#include <QTranslator>

int main(int argc, char* argv[])
{
    SingleInstanceGuard guard(QStringLiteral("mtom_wvovcw_wbz"));
    if (!guard.claimInstance())
        return 0;

    qputenv("QT_DEVICE_PIXEL_RATIO", "auto");
    QApplication application(argc, argv);

    QTranslator translator;
    installQtTranslationAndFonts(application, translator);
    MainWindow window;
    window.setDistributiv();
    window.setWindowTitle(installerWindowTitle(Edition::builtIn()));
    window.show();
    return application.exec();
}
