#include "paintprobe.h"

#include <QApplication>
#include <QWidget>

// The yardstick for the wizard's start-up: the same Qt shows an empty window of the wizard's
// size, reports its first paint and exits.
int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.setFixedSize(800, 515);
    window.setWindowTitle(QStringLiteral("bare"));
    PaintProbe firstPaint(
        &window, [] { return true; },
        [] {
            reportLine("painted");
            QCoreApplication::exit(0);
        });
    window.show();
    return application.exec();
}
