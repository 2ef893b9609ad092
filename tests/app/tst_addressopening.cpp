#include "addressopening.h"

#include <QDesktopServices>
#include <QtTest>

namespace {

// The payment page carries the buyer's data in its query.
const QUrl kPaymentPage(QStringLiteral("https://pay.example.test/order/123?name=Ivan&email=ivan@example.com"));

} // namespace

class TestAddressOpening : public QObject
{
    Q_OBJECT

private slots:
    void route_data();
    void route();
    void openerTakesQtsAddresses();
};

void TestAddressOpening::route_data()
{
    QTest::addColumn<bool>("elevated");
    QTest::addColumn<bool>("shellTakesIt");
    QTest::addColumn<QStringList>("ways");
    QTest::addColumn<QString>("logged");

    QTest::newRow("not elevated") << false << true << QStringList { QStringLiteral("system") } << QString();
    QTest::newRow("elevated") << true << true << QStringList { QStringLiteral("shell") } << QString();
    QTest::newRow("elevated, no desktop shell")
        << true << false << QStringList { QStringLiteral("shell"), QStringLiteral("system") }
        << QStringLiteral("opened an address on pay.example.test elevated: the desktop shell could not take it (no "
                          "desktop window)");
}

// Elevated, the desktop shell opens the address, as the logged-on user; only when it cannot does
// the wizard open it itself, and the log says so, naming the host alone.
void TestAddressOpening::route()
{
    QFETCH(bool, elevated);
    QFETCH(bool, shellTakesIt);
    QFETCH(QStringList, ways);
    QFETCH(QString, logged);

    QStringList taken;
    QList<QUrl> opened;
    const QString note = openAddress(
        kPaymentPage, elevated,
        [&](const QUrl& address, QString* why) {
            taken << QStringLiteral("shell");
            opened << address;
            *why = QStringLiteral("no desktop window");
            return shellTakesIt;
        },
        [&](const QUrl& address) {
            taken << QStringLiteral("system");
            opened << address;
            return true;
        });
    QCOMPARE(taken, ways);
    for (const QUrl& address : opened)
        QCOMPARE(address, kPaymentPage);
    QCOMPARE(note, logged);
}

// Whatever Qt would open (a label's link goes the same way) takes the opener's road.
void TestAddressOpening::openerTakesQtsAddresses()
{
    QList<QUrl> shell;
    QList<QUrl> system;
    {
        AddressOpener opener(
            true,
            [&](const QUrl& address, QString*) {
                shell << address;
                return true;
            },
            [&](const QUrl& address) {
                system << address;
                return true;
            });
        QVERIFY(QDesktopServices::openUrl(kPaymentPage));
        QVERIFY(QDesktopServices::openUrl(QUrl(QStringLiteral("http://partner.example.test/"))));
    }
    QCOMPARE(shell, (QList<QUrl> { kPaymentPage, QUrl(QStringLiteral("http://partner.example.test/")) }));
    QVERIFY(system.isEmpty());
}

QTEST_MAIN(TestAddressOpening)
#include "tst_addressopening.moc"
