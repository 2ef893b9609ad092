#include "urlquery.h"

#include <QUrl>

QString urlWithQuery(const QString& base, const QueryParameters& parameters)
{
    QString url = base;
    QChar separator = base.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?');
    for (const auto& parameter : parameters) {
        url += separator + parameter.first + QLatin1Char('=')
            + QString::fromLatin1(QUrl::toPercentEncoding(parameter.second));
        separator = QLatin1Char('&');
    }
    return url;
}
