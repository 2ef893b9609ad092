#include "orderreply.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>

namespace {

// A positive order number, or 0. The shop may send the number as a string of digits; a sign, a
// space or anything else in the string makes it no number at all.
int orderNumber(const QJsonValue& value)
{
    int number = value.toInt(0);
    if (value.isString()) {
        const QString text = value.toString();
        const bool digitsOnly = !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar c) {
            return c >= QLatin1Char('0') && c <= QLatin1Char('9');
        });
        number = digitsOnly ? text.toInt() : 0; // 0 as well when it does not fit an int
    }
    return qMax(number, 0);
}

} // namespace

OrderReply parseOrderReply(const QByteArray& body)
{
    const int nul = body.indexOf('\0');
    const QString text = QString::fromUtf8(nul < 0 ? body : body.left(nul));
    const QJsonObject data = QJsonDocument::fromJson(text.toUtf8()).object().value(QStringLiteral("data")).toObject();

    OrderReply reply;
    reply.orderId = orderNumber(data.value(QStringLiteral("orderId")));
    reply.paymentUrl = data.value(QStringLiteral("paySystemFrameUrl")).toString();
    return reply;
}

QString orderSummaryText(int orderId, const QString& price)
{
    return QStringLiteral("<br/>Номер заказа: ") + QString::number(orderId) + QStringLiteral("<br/>Сумма к оплате: ")
        + price + QStringLiteral(" руб.");
}

QString orderInstructions(const QString& paySystem, const QString& supportPhone, const QString& supportEmail)
{
    const QString contacts = QStringLiteral("Остались вопросы? Свяжитесь с нами по телефону: ") + supportPhone
        + QStringLiteral(" или напишите на почту: ") + supportEmail;
    if (paySystem == QLatin1String("sber")) {
        return QStringLiteral("Пожалуйста, запомните, или запишите номер заказа, и оплатите его через мобильное "
                              "приложение Сбербанк.Онлайн, на сайте, в терминале самообслуживания, или ближайшем "
                              "отделении. При оплате найдите, или выберите получателя платежа «ZAVIX».\n\n")
            + contacts;
    }
    return QStringLiteral("Пожалуйста, запомните, или запишите номер заказа. Нажмите «Оплатить» для перехода на "
                          "сайт платежной системы. Для удобства, мы отправили на вашу почту подробную информацию.\n\n")
        + contacts + QStringLiteral("\n\nКак правило, мы получаем подтверждение оплаты в течение 1 часа.");
}
