#pragma once

#include <QString>
#include <QStringList>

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
