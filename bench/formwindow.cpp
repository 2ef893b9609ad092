#include "move.h"
#include "paintprobe.h"
#include "startup.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QMainWindow>

// The wizard's form alone, as Designer built it, on a plain QMainWindow: separates what the form
// (its widgets, style sheets and pictures) costs at start-up from what the wizard adds.
int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    installFontFallback();
    QMainWindow window;
    Ui::MainWindow form;
    form.setupUi(&window);
    PaintProbe firstPaint(
        &window, [] { return true; },
        [] {
            reportLine("painted");
            QCoreApplication::exit(0);
        });
    window.show();
    return application.exec();
}
