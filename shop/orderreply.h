#pragma once

#include <QByteArray>
#include <QString>

struct OrderReply
{
    // data.orderId when it is a positive integral JSON number, or a string of digits, that fits
    // an int; else 0: the reply names no order.
    int orderId = 0;
    QString paymentUrl; // data.paySystemFrameUrl when it is a string, else empty

    bool hasOrder() const { return orderId > 0; }
};

// Reads the body up to its first NUL byte as UTF-8 JSON; anything unreadable gives the defaults.
OrderReply parseOrderReply(const QByteArray& body);

// "<br/>Номер заказа: N<br/>Сумма к оплате: P руб."
QString orderSummaryText(int orderId, const QString& price);

// The Sberbank instruction for "sber", the general one for every other key.
QString orderInstructions(const QString& paySystem, const QString& supportPhone, const QString& supportEmail);
