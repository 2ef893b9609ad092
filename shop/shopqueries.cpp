#include "shopqueries.h"

#include "urlquery.h"

#include <QCryptographicHash>

QString shopPriceUrl(const QString& shopHost)
{
    return serverUrl(shopHost) + QStringLiteral("/exchange/distr/price/");
}

QString shopOrderUrl(const QString& shopHost)
{
    return serverUrl(shopHost) + QStringLiteral("/exchange/distr/create/");
}

QString shopSignatureSalt()
{
    return QStringLiteral("pvtqwz^mk8271!!");
}

QString requestSignature(const QStringList& values, const QString& salt)
{
    const QByteArray signedBytes = (values.join(QString()) + salt).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(signedBytes, QCryptographicHash::Sha1).toHex());
}

QString priceQueryUrl(const QString& priceUrl, const QString& productCode, const QString& salt)
{
    return urlWithQuery(priceUrl,
                        { { QStringLiteral("productId"), productCode },
                          { QStringLiteral("hash"), requestSignature({ productCode }, salt) } });
}

QString orderQueryUrl(const QString& orderUrl, const OrderRequest& order, const QString& salt)
{
    const QString signature
        = requestSignature({ order.email, order.name, order.paySystem, order.phone, order.productCode }, salt);
    return urlWithQuery(orderUrl,
                        { { QStringLiteral("email"), order.email },
                          { QStringLiteral("name"), order.name },
                          { QStringLiteral("paysystem"), order.paySystem },
                          { QStringLiteral("phone"), order.phone },
                          { QStringLiteral("productId"), order.productCode },
                          { QStringLiteral("hash"), signature } });
}

QString leadUrl(const QString& leadsHost, const QString& firstName, const QString& lastName, const QString& email,
                const QString& phone, const QString& clientId)
{
    return urlWithQuery(serverUrl(leadsHost) + QStringLiteral("/collect"),
                        { { QStringLiteral("first_name"), firstName },
                          { QStringLiteral("last_name"), lastName },
                          { QStringLiteral("email"), email },
                          { QStringLiteral("phone"), phone },
                          { QStringLiteral("id"), clientId } });
}
