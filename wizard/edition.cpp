#include "edition.h"

#include "zavixconfig.h"

Edition Edition::builtIn()
{
    Edition edition;
    edition.distributionKey = QStringLiteral(ZAVIX_DISTRIBUTION);
    edition.layout = QStringLiteral(ZAVIX_LAYOUT);
    edition.shopHost = QStringLiteral(ZAVIX_SHOP_HOST);
    edition.mirrorHost = QStringLiteral(ZAVIX_MIRROR_HOST);
    edition.leadsHost = QStringLiteral(ZAVIX_LEADS_HOST);
    edition.analyticsHost = QStringLiteral(ZAVIX_ANALYTICS_HOST);
    edition.supportPhone = QStringLiteral(ZAVIX_SUPPORT_PHONE);
    edition.supportEmail = QStringLiteral(ZAVIX_SUPPORT_EMAIL);
    edition.installerPublicKey = QStringLiteral(ZAVIX_INSTALLER_PUBLIC_KEY);
    edition.installerNotBefore = qint64(ZAVIX_INSTALLER_NOT_BEFORE);
    edition.mirrorRedirectHosts
        = QStringLiteral(ZAVIX_MIRROR_REDIRECT_HOSTS).split(QLatin1Char(','), Qt::SkipEmptyParts);
    return edition;
}

void Edition::useOneServer(const QString& hostAndPort)
{
    shopHost = hostAndPort;
    mirrorHost = hostAndPort;
    leadsHost = hostAndPort;
    analyticsHost = hostAndPort;
}
