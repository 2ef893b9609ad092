#pragma once

#include <QString>
#include <QVector>

// Where each payment method of shop/'s paymentMethods() shows on the payment method panel: its
// button and its picture label, by object name.
struct PaymentButton
{
    QString methodKey;
    QString buttonName;
    QString pictureName;
};

// In button order, one for each payment method.
const QVector<PaymentButton>& paymentButtons();
// The button of that method; the card's for an unknown key.
const PaymentButton& paymentButton(const QString& methodKey);

QString chosenPaymentButtonStyle();
QString plainPaymentButtonStyle();
