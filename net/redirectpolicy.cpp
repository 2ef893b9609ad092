#include "redirectpolicy.h"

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
