#include "secretwipe.h"

#include <QtTest>

namespace {

// Every byte of the allocation the value holds, past its size up to its capacity.
template<class Text> bool allocationIsZero(const Text& observer, int bytesPerUnit)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(observer.constData());
    for (int i = 0; i < observer.capacity() * bytesPerUnit; ++i) {
        if (bytes[i] != 0)
            return false;
    }
    return true;
}

} // namespace

// The observer shares the wiped value's allocation, so it shows what is left in that memory.
class TestSecretWipe : public QObject
{
    Q_OBJECT

private slots:
    void bytesAreOverwrittenInPlace();
    void textIsOverwrittenInPlace();
    void shortenedTextLosesItsOldTail();
    void literalsAndEmptyValuesAreOnlyCleared();
};

void TestSecretWipe::bytesAreOverwrittenInPlace()
{
    QByteArray number("4111111111111111");
    const QByteArray observer = number;
    wipe(number);
    QVERIFY(number.isEmpty());
    QCOMPARE(observer, QByteArray(16, '\0'));
    QVERIFY(allocationIsZero(observer, 1));
}

void TestSecretWipe::textIsOverwrittenInPlace()
{
    QString holder = QString::fromUtf8("ИВАН ПЕТРОВ");
    const QString observer = holder;
    wipe(holder);
    QVERIFY(holder.isEmpty());
    QCOMPARE(observer, QString(11, QChar(0)));
    QVERIFY(allocationIsZero(observer, int(sizeof(QChar))));
}

// A field's text loses characters from its end as the buyer corrects it; they stay in the memory
// past the new end.
void TestSecretWipe::shortenedTextLosesItsOldTail()
{
    QString number = QString::fromLatin1("4111111111111111");
    number.chop(8);
    QCOMPARE(number.constData()[9], QLatin1Char('1'));
    const QString observer = number;
    wipe(number);
    QVERIFY(allocationIsZero(observer, int(sizeof(QChar))));
}

void TestSecretWipe::literalsAndEmptyValuesAreOnlyCleared()
{
    QString literal = QStringLiteral("123");
    wipe(literal);
    QVERIFY(literal.isEmpty());
    QCOMPARE(QStringLiteral("123"), QString::fromLatin1("123"));
    QByteArray bytes = QByteArrayLiteral("123");
    wipe(bytes);
    QVERIFY(bytes.isEmpty());
    QString empty;
    wipe(empty);
    QByteArray none;
    wipe(none);
    QVERIFY(empty.isEmpty() && none.isEmpty());
}

QTEST_GUILESS_MAIN(TestSecretWipe)
#include "tst_secretwipe.moc"
