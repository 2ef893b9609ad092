#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVector>

struct PaymentMethod
{
    QString key; // sent to the shop as paysystem
    QString name; // psName text
    QString description; // psText text
};

// The six methods in button order: card, qiwi, paypal, sms, sber, yandexmoney.
const QVector<PaymentMethod>& paymentMethods();
// The method of that key; the card method for an unknown key.
const PaymentMethod& paymentMethod(const QString& key);

// Year text followed by month text, as the card library expects the expiry ("19" + "05" = "1905").
QString cardExpiry(const QString& yearText, const QString& monthText);

// The expiry years a card can still have: this year and the nine after it, as two digits.
QStringList cardExpiryYears(const QDate& today);
