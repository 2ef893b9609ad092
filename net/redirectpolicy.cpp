#include "redirectpolicy.h"

#include <QNetworkRequest>

#include <algorithm>

QNetworkReply::NetworkError RedirectStep::error() const
{
    switch (verdict) {
    case TooMany:
        return QNetworkReply::TooManyRedirectsError;
    case NotAllowed:
        return QNetworkReply::InsecureRedirectError;
    default:
        return QNetworkReply::NoError;
    }
}

QString RedirectStep::errorText(int maxRedirects) const
{
    switch (verdict) {
    case TooMany:
        return QStringLiteral("More than %1 redirects").arg(maxRedirects);
    case NotAllowed:
        return QStringLiteral("A redirect to %1 is not allowed").arg(target.toDisplayString());
    default:
        return {};
    }
}

RedirectChain::RedirectChain(const QUrl& first, const QStringList& alsoAllowedHosts, int maxRedirects)
    : hops { first }
    , limit(maxRedirects)
{
    hosts.append(first.host().toLower());
    for (const QString& host : alsoAllowedHosts)
        hosts.append(host.trimmed().toLower());
}

RedirectStep RedirectChain::next(const QUrl& target)
{
    if (target.isEmpty())
        return {};
    if (!allowed(target))
        return { RedirectStep::NotAllowed, target };
    if (followed() >= limit)
        return { RedirectStep::TooMany, target };
    hops.append(target);
    return { RedirectStep::Follow, target };
}

RedirectStep RedirectChain::next(const QNetworkReply* reply)
{
    return next(redirectTarget(reply));
}

bool RedirectChain::allowed(const QUrl& target) const
{
    const QString scheme = target.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    // Judged against every hop, not the last one only: http -> https -> http would otherwise pass
    // each pairwise check and still end in plain text.
    const bool httpsReached = std::any_of(hops.cbegin(), hops.cend(), [](const QUrl& hop) {
        return hop.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    });
    if (httpsReached && scheme != QLatin1String("https"))
        return false;
    const QString host = target.host().toLower();
    return !host.isEmpty() && hosts.contains(host);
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
