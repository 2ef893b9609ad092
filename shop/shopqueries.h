#pragma once

#include <QString>
#include <QStringList>

// The shop's addresses on its host (host, host:port or a URL with its scheme): price queries go
// to http://shopHost/exchange/distr/price/, order creations to .../exchange/distr/create/.
QString shopPriceUrl(const QString& shopHost);
QString shopOrderUrl(const QString& shopHost);

// The salt the shop expects after the signed values.
QString shopSignatureSalt();

// Lower-case hex SHA-1 of the UTF-8 bytes of the values joined without separator, then the salt.
QString requestSignature(const QStringList& values, const QString& salt);

// priceUrl?productId=...&hash=...
QString priceQueryUrl(const QString& priceUrl, const QString& productCode, const QString& salt);

struct OrderRequest
{
    QString email;
    QString name;
    QString paySystem;
    QString phone;
    QString productCode;
};

// orderUrl?email=&name=&paysystem=&phone=&productId=&hash=, signed over the raw values.
QString orderQueryUrl(const QString& orderUrl, const OrderRequest& order, const QString& salt);

// http://leadsHost/collect?first_name=&last_name=&email=&phone=&id=
QString leadUrl(const QString& leadsHost, const QString& firstName, const QString& lastName, const QString& email,
                const QString& phone, const QString& clientId);
