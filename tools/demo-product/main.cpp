// The product installer served by the demo shop: says the product was installed and ends by itself.

#include "standinvariables.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTimer>

namespace {

constexpr int kCloseAfterMs = 8000;

int writeMarker(const char* ownPath)
{
    QFile marker(qEnvironmentVariable(kDemoProductMarkerVariable));
    if (!marker.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    const QByteArray path(ownPath);
    return marker.write(path) == path.size() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(kDemoProductMarkerVariable))
        return writeMarker(argc > 0 ? argv[0] : "");

    QApplication application(argc, argv);
    QMessageBox box(QMessageBox::Information, QStringLiteral("ZAVIX ORB77"),
                    QStringLiteral("ZAVIX ORB77 установлен (демонстрация)."), QMessageBox::Ok);
    QTimer::singleShot(kCloseAfterMs, &box, &QMessageBox::accept);
    box.exec();
    return 0;
}
