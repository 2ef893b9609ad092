#include "screenwalk.h"
#include "startup.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTextStream>
#include <QTranslator>

// Renders every wizard screen of one edition and layout to PNG files, headless unless told
// otherwise.
int main(int argc, char* argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("QT_QPA_FONTDIR"))
        qputenv("QT_QPA_FONTDIR", "/usr/share/fonts/truetype");

    QApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Saves one picture per wizard screen into DIR/EDITION-LAYOUT/."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("DIR"), QStringLiteral("Output directory."));
    const QCommandLineOption editionOption(QStringLiteral("edition"),
                                           QStringLiteral("Distribution key: zks, zav or any other (default zks)."),
                                           QStringLiteral("key"), QStringLiteral("zks"));
    const QCommandLineOption layoutOption(QStringLiteral("layout"), QStringLiteral("big or small (default big)."),
                                          QStringLiteral("layout"), QStringLiteral("big"));
    parser.addOption(editionOption);
    parser.addOption(layoutOption);
    parser.process(application);

    QTextStream err(stderr);
    const QStringList positional = parser.positionalArguments();
    const QString layout = parser.value(layoutOption);
    if (positional.size() != 1 || (layout != QLatin1String("big") && layout != QLatin1String("small"))) {
        err << parser.helpText();
        return 2;
    }

    // As the wizard itself starts: Qt's own Russian texts (the message boxes' buttons) and the
    // "Segoe UI" fallback.
    QTranslator translator;
    installQtTranslationAndFonts(application, translator);
    ScreenWalk walk(positional.first());
    const bool walked = walk.walk(parser.value(editionOption), layout);
    QTextStream out(stdout);
    for (const QString& path : walk.savedPictures())
        out << path << '\n';
    if (!walked) {
        err << "zavix-screenshots: " << walk.error() << '\n';
        return 1;
    }
    return 0;
}
