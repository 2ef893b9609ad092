#include "paymentmethods.h"

const QVector<PaymentMethod>& paymentMethods()
{
    static const QVector<PaymentMethod> methods = {
        { QStringLiteral("card"), QStringLiteral("Банковские карты"),
          QStringLiteral(
              "Для оплаты заказа заполните данные банковской карты.\n\nК оплате принимаются банковские карты "
              "Visa, MasterCard и Maestro.") },
        { QStringLiteral("qiwi"), QStringLiteral("QIWI Кошелек"),
          QStringLiteral("Для оплаты заказа данным способом, необходимо ввести ваш номер телефона, привязанного к "
                         "QIWI-кошельку (откроется в окне браузера). \n\nДалее необходимо оплатить счет в вашем "
                         "кошельке, используя сайт, терминал, или приложение Wallet.") },
        { QStringLiteral("paypal"), QStringLiteral("PayPal"),
          QStringLiteral("Для оплаты заказа данным способом, вам необходимо подтвердить платеж в системе PayPal "
                         "(откроется в окне браузера).") },
        { QStringLiteral("sms"), QStringLiteral("Смс оплата"),
          QStringLiteral("Для оплаты заказа, после нажатия кнопки «Продолжить», необходимо указать номер телефона, с "
                         "которого будет производиться оплата.\n\nДля абонентов Билайн, МТС, Мегафон, Теле2. Комиссия "
                         "0%") },
        { QStringLiteral("sber"), QStringLiteral("Платежи Сбербанк"),
          QStringLiteral("Оплатите заказ привычным и удобным для вас способом, используя терминалы Сбербанка, "
                         "мобильное приложение Сбербанк Онлайн, кассы отделений Банка, или интернет-банк.\n\nВсе, что "
                         "вам нужно – ваш номер заказа.") },
        { QStringLiteral("yandexmoney"), QStringLiteral("Яндекс.Деньги"),
          QStringLiteral("Для оплаты заказа данным способом, вам необходимо подтвердить платеж в системе "
                         "Яндекс.Деньги (откроется в окне браузера).") },
    };
    return methods;
}

const PaymentMethod& paymentMethod(const QString& key)
{
    const QVector<PaymentMethod>& methods = paymentMethods();
    for (const PaymentMethod& method : methods) {
        if (method.key == key)
            return method;
    }
    return methods.first();
}

QString cardExpiry(const QString& yearText, const QString& monthText)
{
    return yearText + monthText;
}

QStringList cardExpiryYears(const QDate& today)
{
    QStringList years;
    for (int offset = 0; offset < 10; ++offset)
        years.append(QStringLiteral("%1").arg((today.year() + offset) % 100, 2, 10, QLatin1Char('0')));
    return years;
}
