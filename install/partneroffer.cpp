#include "partneroffer.h"

#include "programstart.h"

#include <QDir>

QStringList partnerArguments(bool key1, bool key2, bool key3, bool key4)
{
    QStringList arguments;
    if (key1)
        arguments << QStringLiteral("/yakey1");
    if (key2)
        arguments << QStringLiteral("/yakey2");
    if (key3)
        arguments << QStringLiteral("/yakey3");
    if (key4)
        arguments << QStringLiteral("/yakey4");
    return arguments;
}

QString partnerProgramPath(const QString& applicationDir)
{
    return applicationDir + QDir::separator() + QStringLiteral("YAOffer.exe");
}

bool startPartnerProgram(const QString& applicationDir, const QStringList& arguments)
{
    return startProgramByFullPath(partnerProgramPath(applicationDir), arguments);
}
