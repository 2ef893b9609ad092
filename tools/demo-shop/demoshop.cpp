#include "demoshop.h"

#include "shopqueries.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <cstdio>

namespace {

const QString kSignatureSalt = QStringLiteral("pvtqwz^mk8271!!");

// What the wizard's editions cost; the wizard never reads it, the log and the reply show it.
int priceOf(const QString& productCode)
{
    if (productCode == QLatin1String("ORB77-ZKS-1220(EKEYdisc2)-1-1"))
        return 1560;
    if (productCode == QLatin1String("ORB77-ZOA-1220(EKEYdisc2)-1-1"))
        return 1112;
    if (productCode == QLatin1String("ORB77-ZIS-NS(EKEYdisc2)-1-3"))
        return 1560;
    return 0;
}

QString value(const QUrlQuery& query, const QString& name)
{
    return query.queryItemValue(name, QUrl::FullyDecoded);
}

// The wizard percent-encodes the values on the wire but signs them as typed.
bool signedCorrectly(const QUrlQuery& query, const QStringList& names)
{
    QStringList values;
    for (const QString& name : names)
        values.append(value(query, name));
    return value(query, QStringLiteral("hash")) == requestSignature(values, kSignatureSalt);
}

ScriptedReply json(const QJsonObject& object)
{
    return ScriptedReply::text(200, QJsonDocument(object).toJson(QJsonDocument::Compact),
                               "application/json; charset=utf-8");
}

ScriptedReply forbidden()
{
    return ScriptedReply::text(403, "Forbidden: bad signature");
}

ScriptedReply notFound()
{
    return ScriptedReply::text(404, "Not Found");
}

QString paymentPageHtml(int orderId, const QString& paySystem)
{
    const QString number = QString::number(orderId);
    return QStringLiteral("<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n<title>Заказ № ")
        + number
        + QStringLiteral(" оплачен</title>\n</head>\n<body style=\"font-family: sans-serif; margin: 3em;\">\n"
                         "<h1>Заказ № ")
        + number
        + QStringLiteral(" оплачен</h1>\n<p>Это демонстрационный магазин ZAVIX: деньги не списываются, "
                         "заказ считается оплаченным сразу.</p>\n<p>Способ оплаты: ")
        + paySystem.toHtmlEscaped()
        + QStringLiteral(
               ".</p>\n<p>Эту страницу можно закрыть и вернуться в мастер установки.</p>\n</body>\n</html>\n");
}

} // namespace

DemoShop::DemoShop(const QString& filesDir, bool quiet, QObject* parent)
    : QObject(parent)
    , filesDir(filesDir)
    , quiet(quiet)
    , out(stdout)
{
    out.setCodec("UTF-8");
    server.setDefaultHandler([this](const RecordedRequest& request) { return route(request); });
}

QString DemoShop::listen(quint16 port)
{
    if (!server.listen(port))
        return QStringLiteral("cannot listen on 127.0.0.1:") + QString::number(port) + QStringLiteral(": ")
            + server.errorString();
    publicPort = server.port();
    return {};
}

ScriptedReply DemoShop::route(const RecordedRequest& request)
{
    // The shop runs for hours; the server's record of requests is of no use here.
    server.clearRequests();

    struct Route
    {
        QByteArray path;
        bool prefix;
        Endpoint endpoint;
    };
    static const Route routes[] = {
        { "/exchange/distr/price/", false, &DemoShop::price },
        { "/exchange/distr/create/", false, &DemoShop::createOrder },
        { "/pay/", true, &DemoShop::paymentPage },
        { "/home/trial/actual/", true, &DemoShop::installer },
        { "/collect", false, &DemoShop::collect },
    };

    const QByteArray path = request.path();
    if (request.method == "GET" || request.method == "HEAD") {
        for (const Route& route : routes) {
            if (route.prefix ? path.startsWith(route.path) : path == route.path)
                return (this->*route.endpoint)(request);
        }
    }
    log(QStringLiteral("not found: ") + QString::fromLatin1(request.method + ' ' + request.target));
    return notFound();
}

ScriptedReply DemoShop::price(const RecordedRequest& request)
{
    const QUrlQuery query = request.query();
    const QString productCode = value(query, QStringLiteral("productId"));
    if (!signedCorrectly(query, { QStringLiteral("productId") })) {
        log(QStringLiteral("price query refused, bad signature: ") + productCode);
        return forbidden();
    }
    const int price = priceOf(productCode);
    log(QStringLiteral("price query: ") + productCode + QStringLiteral(" = ") + QString::number(price)
        + QStringLiteral(" руб."));
    return json({ { QStringLiteral("productId"), productCode }, { QStringLiteral("price"), price } });
}

ScriptedReply DemoShop::createOrder(const RecordedRequest& request)
{
    const QUrlQuery query = request.query();
    const QString email = value(query, QStringLiteral("email"));
    const QString name = value(query, QStringLiteral("name"));
    const QString paySystem = value(query, QStringLiteral("paysystem"));
    const QString phone = value(query, QStringLiteral("phone"));
    const QString productCode = value(query, QStringLiteral("productId"));
    if (!signedCorrectly(query,
                         { QStringLiteral("email"), QStringLiteral("name"), QStringLiteral("paysystem"),
                           QStringLiteral("phone"), QStringLiteral("productId") })) {
        log(QStringLiteral("order refused, bad signature: ") + name + QStringLiteral(" <") + email
            + QStringLiteral(">"));
        return forbidden();
    }

    const int orderId = nextOrderId++;
    paySystemByOrder.insert(orderId, paySystem);
    const QString payUrl = QStringLiteral("http://127.0.0.1:") + QString::number(publicPort) + QStringLiteral("/pay/")
        + QString::number(orderId) + QStringLiteral("?paysystem=")
        + QString::fromLatin1(QUrl::toPercentEncoding(paySystem));
    log(QStringLiteral("order ") + QString::number(orderId) + QStringLiteral(": ") + productCode + QStringLiteral(", ")
        + name + QStringLiteral(" <") + email + QStringLiteral(">, phone ") + phone + QStringLiteral(", pay by ")
        + paySystem);
    return json({ { QStringLiteral("data"),
                    QJsonObject { { QStringLiteral("orderId"), orderId },
                                  { QStringLiteral("paySystemFrameUrl"), payUrl } } } });
}

ScriptedReply DemoShop::paymentPage(const RecordedRequest& request)
{
    bool isNumber = false;
    const int orderId = request.path().mid(int(qstrlen("/pay/"))).toInt(&isNumber);
    const auto order = paySystemByOrder.constFind(orderId);
    if (!isNumber || order == paySystemByOrder.constEnd()) {
        log(QStringLiteral("payment page for an unknown order: ") + QString::fromLatin1(request.target));
        return notFound();
    }
    log(QStringLiteral("payment page: order ") + QString::number(orderId) + QStringLiteral(" paid"));
    return ScriptedReply::text(200, paymentPageHtml(orderId, *order).toUtf8(), "text/html; charset=utf-8");
}

ScriptedReply DemoShop::installer(const RecordedRequest& request)
{
    static const QRegularExpression installerName(QStringLiteral("^(zks|zav|zis)_nt(32|64)_rus\\.exe$"));
    const QString name = QString::fromLatin1(request.path().mid(int(qstrlen("/home/trial/actual/"))));
    const QString signatureSuffix = QStringLiteral(".minisig");
    if (name.endsWith(signatureSuffix) && installerName.match(name.chopped(signatureSuffix.size())).hasMatch())
        return installerSignature(name);
    if (!installerName.match(name).hasMatch()) {
        log(QStringLiteral("not found: ") + QString::fromLatin1(request.target));
        return notFound();
    }
    const QString product = QDir(filesDir).filePath(QStringLiteral(ZAVIX_DEMO_PRODUCT_FILE));
    const ScriptedReply reply = ScriptedReply::file(product);
    if (reply.status != 200) {
        log(QStringLiteral("installer ") + name + QStringLiteral(": the demo product is missing: ") + product);
        return reply;
    }
    log(QStringLiteral("installer ") + name + QStringLiteral(": ") + QString::number(reply.bodyLength())
        + QStringLiteral(" bytes of ") + product);
    return reply;
}

// Signed at build time with the demo key, one file per installer name, beside the demo product.
ScriptedReply DemoShop::installerSignature(const QString& name)
{
    const QString path = QDir(filesDir).filePath(name);
    const ScriptedReply reply = ScriptedReply::file(path);
    if (reply.status != 200)
        log(QStringLiteral("signature ") + name + QStringLiteral(": missing: ") + path);
    else
        log(QStringLiteral("signature ") + name + QStringLiteral(": ") + QString::number(reply.bodyLength())
            + QStringLiteral(" bytes"));
    return reply;
}

ScriptedReply DemoShop::collect(const RecordedRequest& request)
{
    const QUrlQuery query = request.query();
    if (query.hasQueryItem(QStringLiteral("first_name"))) {
        log(QStringLiteral("lead: ") + value(query, QStringLiteral("first_name")) + QLatin1Char(' ')
            + value(query, QStringLiteral("last_name")) + QLatin1Char(' ') + value(query, QStringLiteral("email"))
            + QLatin1Char(' ') + value(query, QStringLiteral("phone")) + QStringLiteral(" id=")
            + value(query, QStringLiteral("id")));
    } else if (value(query, QStringLiteral("t")) == QLatin1String("pageview")) {
        log(QStringLiteral("page view: ") + value(query, QStringLiteral("dp")) + QStringLiteral(" «")
            + value(query, QStringLiteral("dt")) + QStringLiteral("» cid=") + value(query, QStringLiteral("cid")));
    }
    return ScriptedReply::text(200, "OK");
}

void DemoShop::log(const QString& line)
{
    if (!quiet)
        out << line << Qt::endl;
}
