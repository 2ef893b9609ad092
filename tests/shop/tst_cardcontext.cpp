#include "cardcontext.h"

#include <QtTest>

#include <cstring>

namespace {

// A piece as comparable text; a null piece stays a null QByteArray.
QByteArray pieceText(const char* piece)
{
    return piece ? QByteArray(piece) : QByteArray();
}

QByteArray null()
{
    return QByteArray();
}

} // namespace

class TestCardContext : public QObject
{
    Q_OBJECT

private slots:
    void split_data();
    void split();
    void splitNullText();
};

void TestCardContext::split_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<QByteArray>("third");

    QTest::newRow("A|B|C|D") << QByteArray("A|B|C|D") << QByteArray("A") << QByteArray("B") << QByteArray("C|D");
    QTest::newRow("|A||B") << QByteArray("|A||B") << QByteArray("A") << QByteArray("B") << null();
    QTest::newRow("A") << QByteArray("A") << QByteArray("A") << null() << null();
    QTest::newRow("empty") << QByteArray("") << null() << null() << null();
    QTest::newRow("||") << QByteArray("||") << null() << null() << null();
    QTest::newRow("A|") << QByteArray("A|") << QByteArray("A") << null() << null();
    QTest::newRow("A|B") << QByteArray("A|B") << QByteArray("A") << QByteArray("B") << null();
    QTest::newRow("A|B|") << QByteArray("A|B|") << QByteArray("A") << QByteArray("B") << null();
    QTest::newRow("third keeps its leading separator")
        << QByteArray("A|B||C") << QByteArray("A") << QByteArray("B") << QByteArray("|C");
    QTest::newRow("separators before the second")
        << QByteArray("A|||B|C") << QByteArray("A") << QByteArray("B") << QByteArray("C");
    QTest::newRow("library context") << QByteArray("5f2c9a0b7e3d4c18|ZX-1781200000-1|ORB77-ZKS-1220(EKEYdisc2)-1-1")
                                     << QByteArray("5f2c9a0b7e3d4c18") << QByteArray("ZX-1781200000-1")
                                     << QByteArray("ORB77-ZKS-1220(EKEYdisc2)-1-1");
}

void TestCardContext::split()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(QByteArray, third);

    char buffer[64] = {};
    std::memcpy(buffer, text.constData(), static_cast<size_t>(text.size()));
    const CardContextPieces pieces = splitCardContext(buffer);

    QCOMPARE(pieceText(pieces.first), first);
    QCOMPARE(pieceText(pieces.second), second);
    QCOMPARE(pieceText(pieces.third), third);
    QCOMPARE(pieces.first == nullptr, first.isNull());
    QCOMPARE(pieces.second == nullptr, second.isNull());
    QCOMPARE(pieces.third == nullptr, third.isNull());
    // The pieces are cut in place, as strtok does, so they live as long as the buffer.
    for (const char* piece : { pieces.first, pieces.second, pieces.third })
        QVERIFY(!piece || (piece >= buffer && piece < buffer + text.size()));
}

void TestCardContext::splitNullText()
{
    const CardContextPieces pieces = splitCardContext(nullptr);
    QVERIFY(!pieces.first);
    QVERIFY(!pieces.second);
    QVERIFY(!pieces.third);
}

QTEST_GUILESS_MAIN(TestCardContext)
#include "tst_cardcontext.moc"
