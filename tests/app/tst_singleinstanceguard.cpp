#include "singleinstanceguard.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QSharedMemory>
#include <QtTest>

#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int kProcessWaitMs = 30000;

QString probePath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/guard-probe");
}

// The first line a probe prints ("claimed" or "refused"), or what it printed before it died.
QByteArray outcome(QProcess& probe)
{
    const QDeadlineTimer deadline(kProcessWaitMs);
    while (!probe.canReadLine() && !deadline.hasExpired()) {
        if (!probe.waitForReadyRead(int(deadline.remainingTime())) && probe.state() == QProcess::NotRunning)
            break;
    }
    return probe.readLine().trimmed();
}

bool exitedCleanly(QProcess& probe)
{
    return probe.waitForFinished(kProcessWaitMs) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

} // namespace

class TestSingleInstanceGuard : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void derivedKeyKnownValues_data();
    void derivedKeyKnownValues();
    void derivedKeysAreDistinctHex();
    void firstClaimHoldsTheNamedSegment();
    void secondCopyIsRefusedAndLeavesNothingBehind();
    void claimSucceedsAfterHolderIsKilled();
    void guardThatNeverClaimedIsHarmless();
    void releaseLetsAnotherCopyClaim();
    void simultaneousStartsHaveExactlyOneWinner();

private:
    std::unique_ptr<QProcess> startProbe(const QByteArray& mode);

    QString key;
    std::vector<std::unique_ptr<QProcess>> probes;
};

void TestSingleInstanceGuard::init()
{
    // Keys unique to this run and test, so that leftovers of other runs cannot interfere.
    static int serial = 0;
    key = QStringLiteral("zavix-guard-test-%1-%2").arg(QCoreApplication::applicationPid()).arg(++serial);
}

void TestSingleInstanceGuard::cleanup()
{
    for (auto& probe : probes) {
        probe->closeWriteChannel();
        if (!probe->waitForFinished(kProcessWaitMs))
            probe->kill();
        probe->waitForFinished(kProcessWaitMs);
    }
    probes.clear();
}

std::unique_ptr<QProcess> TestSingleInstanceGuard::startProbe(const QByteArray& mode)
{
    auto probe = std::make_unique<QProcess>();
    probe->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe->start(probePath(), { QString::fromLatin1(mode), key });
    return probe;
}

void TestSingleInstanceGuard::derivedKeyKnownValues_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("expected");

    // Reference digests from sha1sum over the concatenated UTF-8 bytes.
    QTest::newRow("instance lock") << QStringLiteral("mtom_wvovcw_wbz") << QStringLiteral("_memLockKey")
                                   << QStringLiteral("488dc97dd3e895bb9182ea834270bc4a864f4390");
    QTest::newRow("instance memory") << QStringLiteral("mtom_wvovcw_wbz") << QStringLiteral("_sharedmemKey")
                                     << QStringLiteral("d6f29144d43f79708a1af99ebd3fec6081a87da3");
    QTest::newRow("cyrillic key is utf-8") << QStringLiteral("ключ") << QStringLiteral("_memLockKey")
                                           << QStringLiteral("1f26df65b76c7abaf904a7492e5fa2b9d0433fa9");
    QTest::newRow("empty key") << QString() << QStringLiteral("_sharedmemKey")
                               << QStringLiteral("9c9f365b2b3de81ab6ff2bdb892970f5aa611388");
}

void TestSingleInstanceGuard::derivedKeyKnownValues()
{
    QFETCH(QString, key);
    QFETCH(QString, suffix);
    QFETCH(QString, expected);
    QCOMPARE(SingleInstanceGuard::deriveKey(key, suffix), expected);
}

void TestSingleInstanceGuard::derivedKeysAreDistinctHex()
{
    const QString base = QStringLiteral("mtom_wvovcw_wbz");
    const QString lock = SingleInstanceGuard::deriveKey(base, QStringLiteral("_memLockKey"));
    const QString memory = SingleInstanceGuard::deriveKey(base, QStringLiteral("_sharedmemKey"));
    const QRegularExpression lowerHex(QStringLiteral("^[0-9a-f]{40}$"));
    QVERIFY(lowerHex.match(lock).hasMatch());
    QVERIFY(lowerHex.match(memory).hasMatch());
    QVERIFY(lock != memory);
    QVERIFY(lock != base);
    QVERIFY(memory != base);

    SingleInstanceGuard guard(base);
    QCOMPARE(guard.memoryKeyName(), memory);
}

void TestSingleInstanceGuard::firstClaimHoldsTheNamedSegment()
{
    auto holder = startProbe("hold");
    QCOMPARE(outcome(*holder), QByteArray("claimed"));

    // The segment is found by its derived name from another process, here the test itself.
    QSharedMemory segment(SingleInstanceGuard::deriveKey(key, QStringLiteral("_sharedmemKey")));
    QVERIFY2(segment.attach(QSharedMemory::ReadOnly), qPrintable(segment.errorString()));
    QCOMPARE(segment.size(), 8);
    segment.detach();

    SingleInstanceGuard observer(key);
    QVERIFY(observer.isOtherInstanceRunning());
    probes.push_back(std::move(holder));
}

void TestSingleInstanceGuard::secondCopyIsRefusedAndLeavesNothingBehind()
{
    auto first = startProbe("hold");
    QCOMPARE(outcome(*first), QByteArray("claimed"));

    auto second = startProbe("hold");
    QCOMPARE(outcome(*second), QByteArray("refused"));
    QVERIFY(exitedCleanly(*second));

    // The refused copy's attach and detach must not have taken the first copy's hold away.
    QCOMPARE(first->state(), QProcess::Running);
    auto third = startProbe("claim");
    QCOMPARE(outcome(*third), QByteArray("refused"));
    QVERIFY(exitedCleanly(*third));

    first->closeWriteChannel();
    QVERIFY(exitedCleanly(*first));

    auto next = startProbe("claim");
    QCOMPARE(outcome(*next), QByteArray("claimed"));
    QVERIFY(exitedCleanly(*next));
}

void TestSingleInstanceGuard::claimSucceedsAfterHolderIsKilled()
{
    // Created here first, the lock is removed by this process and not leaked by the killed holder.
    SingleInstanceGuard lockOwner(key);
    auto holder = startProbe("hold");
    QCOMPARE(outcome(*holder), QByteArray("claimed"));
    holder->kill();
    QVERIFY(holder->waitForFinished(kProcessWaitMs));
    QCOMPARE(holder->exitStatus(), QProcess::CrashExit);

    // Nobody detached the killed copy's segment; the next guard's clean-up removes it.
    auto next = startProbe("hold");
    QCOMPARE(outcome(*next), QByteArray("claimed"));

    auto refused = startProbe("claim");
    QCOMPARE(outcome(*refused), QByteArray("refused"));
    QVERIFY(exitedCleanly(*refused));
    probes.push_back(std::move(next));
}

void TestSingleInstanceGuard::guardThatNeverClaimedIsHarmless()
{
    {
        SingleInstanceGuard idle(key);
    }

    auto holder = startProbe("hold");
    QCOMPARE(outcome(*holder), QByteArray("claimed"));
    {
        SingleInstanceGuard idle(key);
    }
    {
        SingleInstanceGuard looker(key);
        QVERIFY(looker.isOtherInstanceRunning());
        looker.releaseInstance();
        QVERIFY(looker.isOtherInstanceRunning());
    }
    QCOMPARE(holder->state(), QProcess::Running);
    auto refused = startProbe("claim");
    QCOMPARE(outcome(*refused), QByteArray("refused"));
    QVERIFY(exitedCleanly(*refused));

    holder->closeWriteChannel();
    QVERIFY(exitedCleanly(*holder));
    SingleInstanceGuard next(key);
    QVERIFY(next.claimInstance());
}

void TestSingleInstanceGuard::releaseLetsAnotherCopyClaim()
{
    SingleInstanceGuard guard(key);
    QVERIFY(guard.claimInstance());
    QVERIFY(!guard.isOtherInstanceRunning());

    auto refused = startProbe("claim");
    QCOMPARE(outcome(*refused), QByteArray("refused"));
    QVERIFY(exitedCleanly(*refused));

    guard.releaseInstance();
    auto next = startProbe("hold");
    QCOMPARE(outcome(*next), QByteArray("claimed"));
    QVERIFY(guard.isOtherInstanceRunning());
    probes.push_back(std::move(next));
}

void TestSingleInstanceGuard::simultaneousStartsHaveExactlyOneWinner()
{
    constexpr int kRounds = 20;
    constexpr int kCopies = 8;

    // A SysV semaphore outlives a creator killed with SIGKILL; when this process creates the lock
    // before the last round, whose winner gets killed, no semaphore is left behind by the test.
    std::optional<SingleInstanceGuard> lockOwner;
    for (int round = 0; round <= kRounds; ++round) {
        if (round == kRounds)
            lockOwner.emplace(key);
        std::vector<std::unique_ptr<QProcess>> copies;
        for (int i = 0; i < kCopies; ++i)
            copies.push_back(startProbe("wait-go"));
        for (auto& copy : copies)
            QVERIFY(copy->waitForStarted(kProcessWaitMs));
        // All copies are up and blocked; release them together into the guard's constructor.
        for (auto& copy : copies)
            copy->write("go\n");

        QProcess* winner = nullptr;
        for (auto& copy : copies) {
            const QByteArray said = outcome(*copy);
            if (said == "claimed") {
                QVERIFY2(!winner, qPrintable(QStringLiteral("second winner in round %1").arg(round)));
                winner = copy.get();
            } else {
                QCOMPARE(said, QByteArray("refused"));
                QVERIFY(exitedCleanly(*copy));
            }
        }
        QVERIFY2(winner, qPrintable(QStringLiteral("no winner in round %1").arg(round)));

        // The extra last round ends with the winner killed instead of quitting.
        if (round < kRounds) {
            winner->closeWriteChannel();
            QVERIFY(exitedCleanly(*winner));
        } else {
            winner->kill();
            QVERIFY(winner->waitForFinished(kProcessWaitMs));
        }
    }

    auto next = startProbe("claim");
    QCOMPARE(outcome(*next), QByteArray("claimed"));
    QVERIFY(exitedCleanly(*next));
}

QTEST_GUILESS_MAIN(TestSingleInstanceGuard)

#include "tst_singleinstanceguard.moc"
