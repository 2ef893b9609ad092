#include "orderreply.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

OrderReply parseOrderReply(const QByteArray& body)
{
    const int nul = body.indexOf('\0');
    const QString text = QString::fromUtf8(nul < 0 ? body : body.left(nul));
    const QJsonObject data = QJsonDocument::fromJson(text.toUtf8()).object().value(QStringLiteral("data")).toObject();

    OrderReply reply;
    reply.orderId = data.value(QStringLiteral("orderId")).toInt(0);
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
