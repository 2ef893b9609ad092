#include "redirectpolicy.h"

#include <QNetworkReply>
#include <QNetworkRequest>

bool redirectAllowed(const QUrl& from, const QUrl& to, const QStringList& alsoAllowedHosts)
{
    const QString scheme = to.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    if (from.scheme().toLower() == QLatin1String("https") && scheme != QLatin1String("https"))
        return false;
    const QString host = to.host().toLower();
    if (host.isEmpty())
        return false;
    if (host == from.host().toLower())
        return true;
    for (const QString& allowed : alsoAllowedHosts) {
        if (host == allowed.trimmed().toLower())
            return true;
    }
    return false;
}

QUrl redirectTarget(const QNetworkReply* reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    const QByteArray location = reply->rawHeader("Location").trimmed();
    if (!redirect || location.isEmpty())
        return {};
    return reply->url().resolved(QUrl::fromEncoded(location));
}
