#include "paymentbuttons.h"

const QVector<PaymentButton>& paymentButtons()
{
    static const QVector<PaymentButton> buttons = {
        { QStringLiteral("card"), QStringLiteral("pmCardPB"), QStringLiteral("bkLabel") },
        { QStringLiteral("qiwi"), QStringLiteral("pmQiwiPB"), QStringLiteral("qiwiLabel") },
        { QStringLiteral("paypal"), QStringLiteral("pmPayPalPB"), QStringLiteral("ppLabel") },
        { QStringLiteral("sms"), QStringLiteral("pmSmsPB"), QStringLiteral("smsLabel") },
        { QStringLiteral("sber"), QStringLiteral("pmSberPB"), QStringLiteral("sberLabel") },
        { QStringLiteral("yandexmoney"), QStringLiteral("pmYadPB"), QStringLiteral("yanLabel") },
    };
    return buttons;
}

const PaymentButton& paymentButton(const QString& methodKey)
{
    const QVector<PaymentButton>& buttons = paymentButtons();
    for (const PaymentButton& button : buttons) {
        if (button.methodKey == methodKey)
            return button;
    }
    return buttons.first();
}

QString chosenPaymentButtonStyle()
{
    return QStringLiteral("QPushButton {border: 1px solid #ccd1db; background-color: #dde5ef;font-size: 10px;}");
}

QString plainPaymentButtonStyle()
{
    return QStringLiteral("QPushButton {border: 1px solid #ccd1db; background-color: #fbfbfb;font-size: 10px;}");
}
