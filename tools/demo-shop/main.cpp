// The local demo shop: serves the wizard's shop, mirror and collector addresses on 127.0.0.1.

#include "demoshop.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zavix-demo-shop"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Demo shop for the ZAVIX installer wizard: price and order queries, payment pages, "
                       "installer downloads, leads and page views, on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (default 8077)."),
                                        QStringLiteral("N"), QStringLiteral("8077"));
    const QCommandLineOption filesOption(
        QStringLiteral("files"), QStringLiteral("Folder holding the demo product program (default: the shop's own)."),
        QStringLiteral("DIR"), QCoreApplication::applicationDirPath());
    const QCommandLineOption quietOption(QStringLiteral("quiet"), QStringLiteral("Do not log the requests."));
    parser.addOptions({ portOption, filesOption, quietOption });
    parser.process(app);

    QTextStream err(stderr);
    err.setCodec("UTF-8");
    bool portIsNumber = false;
    const uint port = parser.value(portOption).toUInt(&portIsNumber);
    if (!portIsNumber || port == 0 || port > 65535) {
        err << "zavix-demo-shop: --port needs a number from 1 to 65535" << Qt::endl;
        return 1;
    }

    const QString filesDir = parser.value(filesOption);
    DemoShop shop(filesDir, parser.isSet(quietOption));
    const QString error = shop.listen(quint16(port));
    if (!error.isEmpty()) {
        err << "zavix-demo-shop: " << error << Qt::endl;
        return 1;
    }
    QTextStream out(stdout);
    out.setCodec("UTF-8");
    out << "Demo shop on http://127.0.0.1:" << port << ", demo product from " << filesDir << Qt::endl;
    return app.exec();
}
