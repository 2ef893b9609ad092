#include "startup.h"

#include "distributionprofile.h"

#include <QFont>

void installFontFallback()
{
    QFont::insertSubstitution(QStringLiteral("Segoe UI"), QStringLiteral("Open Sans"));
}

QString installerWindowTitle(const Edition& edition)
{
    return distributionProfile(edition.distributionKey, edition.layout, edition.mirrorHost).displayName;
}
