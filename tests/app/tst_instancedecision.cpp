#include "singleinstanceguard.h"

#include <QtTest>

Q_DECLARE_METATYPE(InstanceMutex)

// The Windows guard's verdict over what it found: only a held mutex makes a silent refusal; whatever
// else was planted is reported.
class TestInstanceDecision : public QObject
{
    Q_OBJECT

private slots:
    void decision_data();
    void decision();
};

void TestInstanceDecision::decision_data()
{
    QTest::addColumn<InstanceMutex>("mutex");
    QTest::addColumn<bool>("segmentFound");
    QTest::addColumn<bool>("claimed");
    QTest::addColumn<QString>("failure");

    const QString cannot = QStringLiteral("cannot make sure that only one copy runs: ");
    QTest::newRow("first copy") << InstanceMutex::Taken << false << true << QString();
    QTest::newRow("after a crashed copy") << InstanceMutex::TakenFromCrashedCopy << false << true << QString();
    QTest::newRow("another copy runs") << InstanceMutex::HeldByAnother << false << false << QString();
    QTest::newRow("planted segment") << InstanceMutex::Taken << true << false
                                     << cannot
            + QStringLiteral("another program holds an object under the instance's segment name");
    QTest::newRow("planted segment after a crash")
        << InstanceMutex::TakenFromCrashedCopy << true << false
        << cannot + QStringLiteral("another program holds an object under the instance's segment name");
    QTest::newRow("planted semaphore") << InstanceMutex::OtherObjectType << false << false
                                       << cannot
            + QStringLiteral("another program holds an object of another kind under the instance's lock name");
    QTest::newRow("unusable") << InstanceMutex::Unusable << false << false
                              << cannot + QStringLiteral("the instance's lock cannot be opened");
}

void TestInstanceDecision::decision()
{
    QFETCH(InstanceMutex, mutex);
    QFETCH(bool, segmentFound);
    QFETCH(bool, claimed);
    QFETCH(QString, failure);

    QString why;
    QCOMPARE(decideInstance(mutex, segmentFound, &why), claimed);
    QCOMPARE(why, failure);
}

QTEST_GUILESS_MAIN(TestInstanceDecision)
#include "tst_instancedecision.moc"
