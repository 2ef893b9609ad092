#include "pageview.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <QtTest>

using QueryItems = QList<QPair<QString, QString>>;

class TestPageView : public QObject
{
    Q_OBJECT

private slots:
    void clientIdIsBracelessUuid();
    void hitUrl_data();
    void hitUrl();
};

void TestPageView::clientIdIsBracelessUuid()
{
    const QRegularExpression uuid(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    const QString first = makeClientId();
    const QString second = makeClientId();

    QCOMPARE(first.size(), 36);
    QVERIFY2(uuid.match(first).hasMatch(), qPrintable(first));
    QVERIFY2(uuid.match(second).hasMatch(), qPrintable(second));
    QVERIFY(first != second);
}

void TestPageView::hitUrl_data()
{
    QTest::addColumn<QString>("trackingId");
    QTest::addColumn<QString>("campaignSource");
    QTest::addColumn<QString>("pagePath");
    QTest::addColumn<QString>("pageTitle");

    QTest::newRow("contact screen") << QStringLiteral("UA-40571926-7") << QStringLiteral("zks_installer")
                                    << QStringLiteral("/screen-4") << QStringLiteral("Ввод контактов");
    QTest::newRow("thank you page") << QStringLiteral("UA-40571926-7") << QStringLiteral("zks_installer")
                                    << QStringLiteral("/screen-7") << QStringLiteral("Thank you page");
    QTest::newRow("separators in values")
        << QStringLiteral("UA-1&t=event") << QStringLiteral("a+b #c") << QStringLiteral("/screen-2?x=1")
        << QStringLiteral("ZAVIX рекомендует Яндекс");
}

void TestPageView::hitUrl()
{
    QFETCH(QString, trackingId);
    QFETCH(QString, campaignSource);
    QFETCH(QString, pagePath);
    QFETCH(QString, pageTitle);
    const PageViewSender sender { QStringLiteral("127.0.0.1:8077"), trackingId, campaignSource,
                                  QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e") };

    const QUrl url(pageViewUrl(sender, pagePath, pageTitle), QUrl::StrictMode);

    QVERIFY2(url.isValid(), qPrintable(url.errorString()));
    QCOMPARE(url.adjusted(QUrl::RemoveQuery).toString(), QStringLiteral("http://127.0.0.1:8077/collect"));
    const QueryItems expected {
        { QStringLiteral("v"), QStringLiteral("1") }, { QStringLiteral("t"), QStringLiteral("pageview") },
        { QStringLiteral("tid"), trackingId },        { QStringLiteral("cid"), sender.clientId },
        { QStringLiteral("cs"), campaignSource },     { QStringLiteral("cm"), QStringLiteral("ZAVIX") },
        { QStringLiteral("dp"), pagePath },           { QStringLiteral("dt"), pageTitle }
    };
    QCOMPARE(QUrlQuery(url).queryItems(QUrl::FullyDecoded), expected);
}

QTEST_GUILESS_MAIN(TestPageView)
#include "tst_pageview.moc"
