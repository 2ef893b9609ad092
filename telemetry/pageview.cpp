#include "pageview.h"

#include "urlquery.h"

#include <QUuid>

QString makeClientId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString pageViewUrl(const PageViewSender& sender, const QString& pagePath, const QString& pageTitle)
{
    return urlWithQuery(serverUrl(sender.analyticsHost) + QStringLiteral("/collect"),
                        { { QStringLiteral("v"), QStringLiteral("1") },
                          { QStringLiteral("t"), QStringLiteral("pageview") },
                          { QStringLiteral("tid"), sender.trackingId },
                          { QStringLiteral("cid"), sender.clientId },
                          { QStringLiteral("cs"), sender.campaignSource },
                          { QStringLiteral("cm"), QStringLiteral("ZAVIX") },
                          { QStringLiteral("dp"), pagePath },
                          { QStringLiteral("dt"), pageTitle } });
}
