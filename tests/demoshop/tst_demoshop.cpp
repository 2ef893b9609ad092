#include "minisignwitness.h"
#include "shopqueries.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

#include <memory>

namespace {

const QString kSalt = QStringLiteral("pvtqwz^mk8271!!");
const QString kProductCode = QStringLiteral("ORB77-ZKS-1220(EKEYdisc2)-1-1");

struct Reply
{
    int status = 0;
    QByteArray contentType;
    QByteArray body;
};

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The query as the wizard puts it on the wire: every value percent-encoded, in the given order.
QByteArray encodedQuery(const QList<QPair<QString, QString>>& items)
{
    QByteArray query;
    for (const auto& item : items) {
        if (!query.isEmpty())
            query += '&';
        query += item.first.toUtf8() + '=' + QUrl::toPercentEncoding(item.second);
    }
    return query;
}

QList<QPair<QString, QString>> orderItems(const OrderRequest& order, const QString& hash)
{
    return { { QStringLiteral("email"), order.email },           { QStringLiteral("name"), order.name },
             { QStringLiteral("paysystem"), order.paySystem },   { QStringLiteral("phone"), order.phone },
             { QStringLiteral("productId"), order.productCode }, { QStringLiteral("hash"), hash } };
}

QString orderSignature(const OrderRequest& order)
{
    return requestSignature({ order.email, order.name, order.paySystem, order.phone, order.productCode }, kSalt);
}

OrderRequest sampleOrder()
{
    return { QStringLiteral("ivan+shop@example.com"), QStringLiteral("Иван Петров"), QStringLiteral("qiwi"),
             QStringLiteral("9123456789"), kProductCode };
}

} // namespace

Q_DECLARE_METATYPE(OrderRequest)

class TestDemoShop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void priceQuery_data();
    void priceQuery();
    void order_data();
    void order();
    void ordersGrowAndArePaid();
    void orderWithBadSignature_data();
    void orderWithBadSignature();
    void paymentPageOfUnknownOrder_data();
    void paymentPageOfUnknownOrder();
    void installer_data();
    void installer();
    void installerSignature_data();
    void installerSignature();
    void installerWithoutDemoProduct();
    void leadAndPageViewAreLogged();
    void unknownPath_data();
    void unknownPath();
    void busyPortIsRefused();

private:
    bool startShop(QProcess& process, quint16 port, const QString& filesDir);
    Reply get(const QByteArray& target, quint16 port = 0);
    Reply getOrder(const OrderRequest& order, const QString& hash);
    QString shopLog() const { return QString::fromUtf8(log); }

    QString binDir;
    quint16 shopPort = 0;
    QProcess shop;
    QByteArray log;
    QNetworkAccessManager network;
};

bool TestDemoShop::startShop(QProcess& process, quint16 port, const QString& filesDir)
{
    process.start(QDir(binDir).filePath(QStringLiteral("zavix-demo-shop")),
                  { QStringLiteral("--port"), QString::number(port), QStringLiteral("--files"), filesDir });
    if (!process.waitForStarted())
        return false;
    // The shop announces itself once it listens.
    QSignalSpy output(&process, &QProcess::readyReadStandardOutput);
    while (!process.canReadLine()) {
        if (process.state() != QProcess::Running || !output.wait())
            return false;
    }
    return true;
}

void TestDemoShop::initTestCase()
{
    binDir = QCoreApplication::applicationDirPath();
    network.setProxy(QNetworkProxy::NoProxy);
    shopPort = freePort();
    QVERIFY(startShop(shop, shopPort, binDir));
    connect(&shop, &QProcess::readyReadStandardOutput, this, [this] { log += shop.readAllStandardOutput(); });
    log += shop.readAllStandardOutput();
}

void TestDemoShop::cleanupTestCase()
{
    shop.kill();
    shop.waitForFinished();
}

Reply TestDemoShop::get(const QByteArray& target, quint16 port)
{
    const QByteArray base = "http://127.0.0.1:" + QByteArray::number(port ? port : shopPort);
    std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl::fromEncoded(base + target))));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    if (!reply->isFinished() && !finished.wait(30000))
        return {};
    return { reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
             reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(), reply->readAll() };
}

Reply TestDemoShop::getOrder(const OrderRequest& order, const QString& hash)
{
    return get("/exchange/distr/create/?" + encodedQuery(orderItems(order, hash)));
}

void TestDemoShop::priceQuery_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<int>("status");

    const QByteArray rawCode = kProductCode.toLatin1();
    const QByteArray hash = requestSignature({ kProductCode }, kSalt).toLatin1();
    QTest::newRow("signed, parentheses as they are")
        << "/exchange/distr/price/?productId=" + rawCode + "&hash=" + hash << 200;
    QTest::newRow("signed, parentheses encoded")
        << "/exchange/distr/price/?productId=" + QUrl::toPercentEncoding(kProductCode) + "&hash=" + hash << 200;
    QTest::newRow("signed for another product") << "/exchange/distr/price/?productId=" + rawCode
            + "&hash=" + requestSignature({ QStringLiteral("ORB77-ZOA-1220(EKEYdisc2)-1-1") }, kSalt).toLatin1()
                                                << 403;
    QTest::newRow("signed with another salt") << "/exchange/distr/price/?productId=" + rawCode
            + "&hash=" + requestSignature({ kProductCode }, QStringLiteral("salt")).toLatin1()
                                              << 403;
    QTest::newRow("upper-case hash") << "/exchange/distr/price/?productId=" + rawCode + "&hash=" + hash.toUpper()
                                     << 403;
    QTest::newRow("no hash") << "/exchange/distr/price/?productId=" + rawCode << 403;
    const QString unknown = QStringLiteral("NO-SUCH-PRODUCT");
    QTest::newRow("unknown product, signed")
        << "/exchange/distr/price/?productId=NO-SUCH-PRODUCT&hash=" + requestSignature({ unknown }, kSalt).toLatin1()
        << 200;
}

void TestDemoShop::priceQuery()
{
    QFETCH(QByteArray, target);
    QFETCH(int, status);

    const Reply reply = get(target);
    QCOMPARE(reply.status, status);
    if (status == 200) {
        const QJsonObject body = QJsonDocument::fromJson(reply.body).object();
        QCOMPARE(body.value(QStringLiteral("productId")).toString(),
                 QUrlQuery(QString::fromLatin1(target.mid(target.indexOf('?') + 1)))
                     .queryItemValue(QStringLiteral("productId"), QUrl::FullyDecoded));
    }
}

void TestDemoShop::order_data()
{
    QTest::addColumn<OrderRequest>("order");

    QTest::newRow("qiwi, plus in the e-mail, Cyrillic name with a space") << sampleOrder();
    QTest::newRow("sber, plain values") << OrderRequest { QStringLiteral("anna@example.ru"),
                                                          QStringLiteral("Anna Smith"), QStringLiteral("sber"),
                                                          QStringLiteral("9001112233"), kProductCode };
    QTest::newRow("sms, ampersand and hash sign in the name")
        << OrderRequest { QStringLiteral("a@b.ru"), QStringLiteral("Ёжик & Co #1"), QStringLiteral("sms"),
                          QStringLiteral("79001112233"), QStringLiteral("ORB77-ZIS-NS(EKEYdisc2)-1-3") };
}

void TestDemoShop::order()
{
    QFETCH(OrderRequest, order);

    const Reply reply = getOrder(order, orderSignature(order));
    QCOMPARE(reply.status, 200);
    const QJsonObject data = QJsonDocument::fromJson(reply.body).object().value(QStringLiteral("data")).toObject();
    const int orderId = data.value(QStringLiteral("orderId")).toInt(0);
    QVERIFY(orderId >= 100001);
    QCOMPARE(data.value(QStringLiteral("paySystemFrameUrl")).toString(),
             QStringLiteral("http://127.0.0.1:%1/pay/%2?paysystem=%3").arg(shopPort).arg(orderId).arg(order.paySystem));
    // The log shows the decoded values, so the person running the demo reads what was typed.
    QTRY_VERIFY2(shopLog().contains(QStringLiteral("order %1: ").arg(orderId) + order.productCode + QStringLiteral(", ")
                                    + order.name + QStringLiteral(" <") + order.email + QStringLiteral(">")),
                 qPrintable(shopLog()));
}

void TestDemoShop::ordersGrowAndArePaid()
{
    const OrderRequest order = sampleOrder();
    QList<int> orderIds;
    QStringList payUrls;
    for (int i = 0; i < 2; ++i) {
        const Reply reply = getOrder(order, orderSignature(order));
        QCOMPARE(reply.status, 200);
        const QJsonObject data = QJsonDocument::fromJson(reply.body).object().value(QStringLiteral("data")).toObject();
        orderIds.append(data.value(QStringLiteral("orderId")).toInt(0));
        payUrls.append(data.value(QStringLiteral("paySystemFrameUrl")).toString());
    }
    QVERIFY(orderIds.first() >= 100001);
    QCOMPARE(orderIds.last(), orderIds.first() + 1);

    for (int i = 0; i < 2; ++i) {
        const QUrl payUrl(payUrls.at(i));
        const Reply page = get(payUrl.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority));
        QCOMPARE(page.status, 200);
        QCOMPARE(page.contentType, QByteArray("text/html; charset=utf-8"));
        const QString html = QString::fromUtf8(page.body);
        QVERIFY2(html.contains(QStringLiteral("Заказ № %1 оплачен").arg(orderIds.at(i))), qPrintable(html));
    }
}

void TestDemoShop::orderWithBadSignature_data()
{
    QTest::addColumn<OrderRequest>("signedOrder");
    QTest::addColumn<OrderRequest>("sentOrder");
    QTest::addColumn<QString>("hash");

    const OrderRequest order = sampleOrder();
    OrderRequest otherPhone = order;
    otherPhone.phone = QStringLiteral("9000000000");
    OrderRequest otherProduct = order;
    otherProduct.productCode = QStringLiteral("ORB77-ZOA-1220(EKEYdisc2)-1-1");
    OrderRequest encodedValues = order;
    encodedValues.email = QString::fromLatin1(QUrl::toPercentEncoding(order.email));
    encodedValues.name = QString::fromLatin1(QUrl::toPercentEncoding(order.name));

    QTest::newRow("phone changed after signing") << order << otherPhone << orderSignature(order);
    QTest::newRow("product changed after signing") << order << otherProduct << orderSignature(order);
    QTest::newRow("signed over the encoded form") << order << order << orderSignature(encodedValues);
    QTest::newRow("values signed in another order")
        << order << order
        << requestSignature({ order.name, order.email, order.paySystem, order.phone, order.productCode }, kSalt);
    QTest::newRow("empty hash") << order << order << QString();
}

void TestDemoShop::orderWithBadSignature()
{
    QFETCH(OrderRequest, sentOrder);
    QFETCH(QString, hash);

    const Reply reply = getOrder(sentOrder, hash);
    QCOMPARE(reply.status, 403);
    QVERIFY(!reply.body.contains("orderId"));
}

void TestDemoShop::paymentPageOfUnknownOrder_data()
{
    QTest::addColumn<QByteArray>("target");

    QTest::newRow("order never created") << QByteArray("/pay/99?paysystem=qiwi");
    QTest::newRow("not a number") << QByteArray("/pay/abc");
    QTest::newRow("no number") << QByteArray("/pay/");
}

void TestDemoShop::paymentPageOfUnknownOrder()
{
    QFETCH(QByteArray, target);
    QCOMPARE(get(target).status, 404);
}

void TestDemoShop::installer_data()
{
    QTest::addColumn<QByteArray>("target");

    for (const char* edition : { "zks", "zav", "zis" }) {
        for (const char* bits : { "32", "64" }) {
            const QByteArray path = QByteArray("/home/trial/actual/") + edition + "_nt" + bits + "_rus.exe";
            QTest::newRow(path.constData()) << path;
        }
    }
}

void TestDemoShop::installer()
{
    QFETCH(QByteArray, target);

    QFile product(QDir(binDir).filePath(QStringLiteral(ZAVIX_DEMO_PRODUCT_FILE_NAME)));
    QVERIFY(product.open(QIODevice::ReadOnly));
    const QByteArray expected = product.readAll();
    QVERIFY(!expected.isEmpty());

    const Reply reply = get(target);
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.contentType, QByteArray("application/octet-stream"));
    QCOMPARE(reply.body.size(), expected.size());
    QVERIFY(reply.body == expected);
}

void TestDemoShop::installerSignature_data()
{
    installer_data();
}

void TestDemoShop::installerSignature()
{
    QFETCH(QByteArray, target);

    const Reply installer = get(target);
    QCOMPARE(installer.status, 200);
    const Reply signature = get(target + ".minisig");
    QCOMPARE(signature.status, 200);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    MinisignWitness witness(dir.path());
    QVERIFY2(witness.found(), witness.lastOutput().constData());
    QByteArray output;
    QVERIFY2(witness.verifiesBytes(QStringLiteral(ZAVIX_DEMO_PUBLIC_KEY_FILE), installer.body, signature.body, &output),
             output.constData());
    // The trusted comment names the file asked for, so no other installer's signature fits.
    const QByteArray name = target.mid(target.lastIndexOf('/') + 1);
    QVERIFY2(output.contains("\tfile:" + name + "\t") || output.trimmed().endsWith("\tfile:" + name),
             output.constData());
}

void TestDemoShop::installerWithoutDemoProduct()
{
    QTemporaryDir emptyDir;
    QVERIFY(emptyDir.isValid());
    QProcess otherShop;
    const quint16 port = freePort();
    QVERIFY(startShop(otherShop, port, emptyDir.path()));

    QCOMPARE(get("/home/trial/actual/zks_nt64_rus.exe", port).status, 404);
    QCOMPARE(get("/home/trial/actual/zks_nt64_rus.exe.minisig", port).status, 404);

    otherShop.kill();
    otherShop.waitForFinished();
}

void TestDemoShop::leadAndPageViewAreLogged()
{
    const QString clientId = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
    const QByteArray lead = encodedQuery({ { QStringLiteral("first_name"), QStringLiteral("Иван") },
                                           { QStringLiteral("last_name"), QStringLiteral("Петров") },
                                           { QStringLiteral("email"), QStringLiteral("ivan+shop@example.com") },
                                           { QStringLiteral("phone"), QStringLiteral("+7 (912) 345-67-89") },
                                           { QStringLiteral("id"), clientId } });
    QCOMPARE(get("/collect?" + lead).status, 200);
    QTRY_VERIFY2(shopLog().contains(QStringLiteral("lead: Иван Петров ivan+shop@example.com +7 (912) 345-67-89 id=")
                                    + clientId + QLatin1Char('\n')),
                 qPrintable(shopLog()));

    const QByteArray pageView = encodedQuery({ { QStringLiteral("v"), QStringLiteral("1") },
                                               { QStringLiteral("t"), QStringLiteral("pageview") },
                                               { QStringLiteral("tid"), QStringLiteral("UA-40571926-6") },
                                               { QStringLiteral("cid"), clientId },
                                               { QStringLiteral("cs"), QStringLiteral("Installer") },
                                               { QStringLiteral("cm"), QStringLiteral("ZAVIX") },
                                               { QStringLiteral("dp"), QStringLiteral("/screen-2") },
                                               { QStringLiteral("dt"), QStringLiteral("ZAVIX рекомендует Яндекс") } });
    QCOMPARE(get("/collect?" + pageView).status, 200);
    QTRY_VERIFY2(shopLog().contains(QStringLiteral("page view: /screen-2 «ZAVIX рекомендует Яндекс» cid=") + clientId
                                    + QLatin1Char('\n')),
                 qPrintable(shopLog()));
}

void TestDemoShop::unknownPath_data()
{
    QTest::addColumn<QByteArray>("target");

    QTest::newRow("root") << QByteArray("/");
    QTest::newRow("price without the final slash") << QByteArray("/exchange/distr/price?productId=x&hash=y");
    QTest::newRow("installer of an unknown edition") << QByteArray("/home/trial/actual/zxx_nt64_rus.exe");
    QTest::newRow("installer folder") << QByteArray("/home/trial/actual/");
    QTest::newRow("signature of an unknown edition") << QByteArray("/home/trial/actual/zxx_nt64_rus.exe.minisig");
    QTest::newRow("signature of the signature") << QByteArray("/home/trial/actual/zks_nt64_rus.exe.minisig.minisig");
}

void TestDemoShop::unknownPath()
{
    QFETCH(QByteArray, target);
    QCOMPARE(get(target).status, 404);
}

void TestDemoShop::busyPortIsRefused()
{
    QProcess second;
    second.start(QDir(binDir).filePath(QStringLiteral("zavix-demo-shop")),
                 { QStringLiteral("--port"), QString::number(shopPort) });
    QVERIFY(second.waitForFinished());
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 1);
    QVERIFY(second.readAllStandardError().contains(QByteArray::number(shopPort)));
    // The first shop still answers.
    QCOMPARE(get("/").status, 404);
}

QTEST_GUILESS_MAIN(TestDemoShop)
#include "tst_demoshop.moc"
