#include "urlquery.h"

#include <QUrl>

QByteArray queryValueBytes(const QString& value)
{
    // Besides letters, digits and "-._~": the characters RFC 3986 allows in a query, except the
    // "&", "=" and "+" that split a form query or stand for a space in it.
    return QUrl::toPercentEncoding(value, QByteArrayLiteral("!$'()*,;:@/?"));
}

QString urlWithQuery(const QString& base, const QueryParameters& parameters)
{
    QString url = base;
    QChar separator = base.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?');
    for (const auto& parameter : parameters) {
        url += separator + parameter.first + QLatin1Char('=') + QString::fromLatin1(queryValueBytes(parameter.second));
        separator = QLatin1Char('&');
    }
    return url;
}

QString serverUrl(const QString& host)
{
    if (host.contains(QLatin1String("://")))
        return host.endsWith(QLatin1Char('/')) ? host.left(host.size() - 1) : host;
    return QStringLiteral("http://") + host;
}
