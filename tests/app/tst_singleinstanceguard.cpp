#include "singleinstanceguard.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSharedMemory>
#include <QStandardPaths>
#include <QSystemSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kProcessWaitMs = 30000;
// However the guard's keys were tampered with, a copy must have started or given up by then.
constexpr int kTamperedStartMs = 5000;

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

// The guard looks for its directory here: the runtime directory, else a folder in the home one.
// The temporary directory is given too, to show that it is never used.
QProcessEnvironment keyDirectories(const QString& runtimeDirectory, const QString& homeDirectory,
                                   const QString& tempDirectory = QString())
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    if (!runtimeDirectory.isEmpty())
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDirectory);
    environment.insert(QStringLiteral("HOME"), homeDirectory);
    if (!tempDirectory.isEmpty())
        environment.insert(QStringLiteral("TMPDIR"), tempDirectory);
    return environment;
}

QString userDirectoryIn(const QString& homeDirectory)
{
    return homeDirectory + QStringLiteral("/.zavix-installer");
}

// The name the old fallback used in the shared temporary directory, which anyone could take first.
QString sharedNameIn(const QString& tempDirectory)
{
    return tempDirectory + QStringLiteral("/zavix-") + QString::number(::geteuid());
}

bool canRunAsAnotherUser()
{
    return ::geteuid() == 0;
}

} // namespace

class TestSingleInstanceGuard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void derivedKeyKnownValues_data();
    void derivedKeyKnownValues();
    void derivedKeysAreDistinctHex();
    void privateKeyDirectory_data();
    void privateKeyDirectory();
    void firstClaimLocksAFileOnlyThisUserCanReach();
    void secondCopyIsRefusedAndLeavesNothingBehind();
    void claimSucceedsAfterHolderIsKilled();
    void guardThatNeverClaimedIsHarmless();
    void releaseLetsAnotherCopyClaim();
    void simultaneousStartsHaveExactlyOneWinner();
    void separateKeyDirectoriesDoNotBlockEachOther();
    void anotherUsersCopyDoesNotBlock();
    void nameTakenInTheSharedTemporaryDirectoryDoesNotBlock();
    void missingTemporaryDirectoryMakesNothingAtTheRoot();
    void plantedSystemObjectsNeitherHangNorRefuse();
    void unusableKeyDirectoryIsReported_data();
    void unusableKeyDirectoryIsReported();

private:
    std::unique_ptr<QProcess> startProbe(const QByteArray& mode,
                                         const QProcessEnvironment& environment
                                         = QProcessEnvironment::systemEnvironment(),
                                         const QString& program = QString());
    QString lockFileIn(const QString& directory) const;

    QString key;
    std::vector<std::unique_ptr<QProcess>> probes;
    QTemporaryDir runtimeDirectory;
};

void TestSingleInstanceGuard::initTestCase()
{
    // The guards here and in the probes keep their lock files in a runtime directory of the test's
    // own, which goes with it.
    QVERIFY(runtimeDirectory.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDirectory.path()));
}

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

// A probe, run through program (as another user, say) when one is given.
std::unique_ptr<QProcess> TestSingleInstanceGuard::startProbe(const QByteArray& mode,
                                                              const QProcessEnvironment& environment,
                                                              const QString& program)
{
    auto probe = std::make_unique<QProcess>();
    probe->setProcessEnvironment(environment);
    QStringList arguments { QString::fromLatin1(mode), key };
    if (program.isEmpty()) {
        probe->start(probePath(), arguments);
    } else {
        QStringList wrapped = program.split(QLatin1Char(' '));
        const QString wrapper = wrapped.takeFirst();
        probe->start(wrapper, wrapped + QStringList(probePath()) + arguments);
    }
    return probe;
}

QString TestSingleInstanceGuard::lockFileIn(const QString& directory) const
{
    return directory + QLatin1Char('/')
        + SingleInstanceGuard::deriveKey(SingleInstanceGuard::userKey(key), QStringLiteral("_sharedmemKey"))
        + QStringLiteral(".lock");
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

    // The running copy is known by this user's key, which holds the user id.
    const QString userKey = SingleInstanceGuard::userKey(base);
    QVERIFY(userKey.contains(QString::number(::geteuid())));
    SingleInstanceGuard guard(base);
    QCOMPARE(guard.memoryKeyName(), SingleInstanceGuard::deriveKey(userKey, QStringLiteral("_sharedmemKey")));
}

void TestSingleInstanceGuard::privateKeyDirectory_data()
{
    QTest::addColumn<QString>("runtime"); // "missing", or the mode of a directory of this user's
    QTest::addColumn<QString>("userDirectory"); // what ".zavix-installer" in the home directory is
    QTest::addColumn<QString>("chosen"); // "runtime", "user" or empty for none

    QTest::newRow("private runtime directory") << "0700"
                                               << "missing"
                                               << "runtime";
    QTest::newRow("runtime directory others can read") << "0755"
                                                       << "missing"
                                                       << "user";
    QTest::newRow("runtime directory others can enter") << "0701"
                                                        << "missing"
                                                        << "user";
    QTest::newRow("no runtime directory: made in the home one") << "missing"
                                                                << "missing"
                                                                << "user";
    QTest::newRow("user directory others can read") << "missing"
                                                    << "0750"
                                                    << "";
    QTest::newRow("no runtime directory, no home") << "missing"
                                                   << "no home"
                                                   << "";
    QTest::newRow("group-writable runtime directory") << "0770"
                                                      << "missing"
                                                      << "user";
    QTest::newRow("world-writable runtime directory") << "1777"
                                                      << "0700"
                                                      << "user";
    QTest::newRow("runtime directory a symbolic link") << "link"
                                                       << "missing"
                                                       << "user";
    QTest::newRow("user directory world-writable") << "missing"
                                                   << "0777"
                                                   << "";
    QTest::newRow("user directory a file") << "missing"
                                           << "file"
                                           << "";
    QTest::newRow("user directory a symbolic link") << "missing"
                                                    << "link"
                                                    << "";
}

void TestSingleInstanceGuard::privateKeyDirectory()
{
    QFETCH(QString, runtime);
    QFETCH(QString, userDirectory);
    QFETCH(QString, chosen);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString privateElsewhere = root.filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkdir(privateElsewhere));
    QVERIFY(QFile::setPermissions(privateElsewhere, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    // Makes path as the row asks: a directory with that mode, a file or a link to a private directory.
    const auto make = [&](const QString& path, const QString& kind) {
        if (kind == QLatin1String("link"))
            return QFile::link(privateElsewhere, path);
        if (kind == QLatin1String("file")) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly);
        }
        return ::mkdir(QFile::encodeName(path).constData(), 0700) == 0
            && ::chmod(QFile::encodeName(path).constData(), mode_t(kind.toUInt(nullptr, 8))) == 0;
    };
    const QString runtimePath = root.filePath(QStringLiteral("run"));
    if (runtime != QLatin1String("missing"))
        QVERIFY(make(runtimePath, runtime));
    const QString home = root.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkdir(home));
    const QString userPath = userDirectoryIn(home);
    const bool noHome = userDirectory == QLatin1String("no home");
    if (userDirectory != QLatin1String("missing") && !noHome)
        QVERIFY(make(userPath, userDirectory));

    QString failure;
    const QString found = ::privateKeyDirectory(runtime == QLatin1String("missing") ? QString() : runtimePath,
                                                noHome ? QString() : home, &failure);
    if (chosen.isEmpty()) {
        QVERIFY2(found.isEmpty(), qPrintable(found));
        QVERIFY2(failure.contains(noHome ? QStringLiteral("home directory") : userPath), qPrintable(failure));
        return;
    }
    QCOMPARE(found, chosen == QLatin1String("runtime") ? runtimePath : userPath);
    QVERIFY(failure.isEmpty());
    const QFileInfo info(found);
    QVERIFY(info.isDir() && !info.isSymLink());
    QCOMPARE(info.ownerId(), uint(::geteuid()));
    QCOMPARE(info.permissions()
                 & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
                    | QFile::ExeOther),
             QFile::Permissions());
}

void TestSingleInstanceGuard::firstClaimLocksAFileOnlyThisUserCanReach()
{
    auto holder = startProbe("hold");
    QCOMPARE(outcome(*holder), QByteArray("claimed"));

    SingleInstanceGuard observer(key);
    const QString path = observer.instanceFileName();
    QVERIFY(observer.failure().isEmpty());
    QVERIFY(path.endsWith(observer.memoryKeyName() + QStringLiteral(".lock")));
    const QFileInfo directory(QFileInfo(path).path());
    QCOMPARE(directory.ownerId(), uint(::geteuid()));
    QVERIFY(!(directory.permissions() & (QFile::WriteGroup | QFile::WriteOther)));
    QCOMPARE(QFileInfo(path).permissions() & (QFile::WriteGroup | QFile::WriteOther), QFile::Permissions());

    // The lock is found from another process, here the test itself.
    const int handle = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(handle >= 0);
    const bool locked = ::flock(handle, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(handle);
    QVERIFY(locked);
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
    auto holder = startProbe("hold");
    QCOMPARE(outcome(*holder), QByteArray("claimed"));
    holder->kill();
    QVERIFY(holder->waitForFinished(kProcessWaitMs));
    QCOMPARE(holder->exitStatus(), QProcess::CrashExit);

    // The kernel dropped the killed copy's lock.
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

    for (int round = 0; round <= kRounds; ++round) {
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

void TestSingleInstanceGuard::separateKeyDirectoriesDoNotBlockEachOther()
{
    QTemporaryDir first;
    QTemporaryDir second;
    QVERIFY(first.isValid() && second.isValid());
    auto one = startProbe("hold", keyDirectories(first.path(), first.path()));
    QCOMPARE(outcome(*one), QByteArray("claimed"));
    auto other = startProbe("hold", keyDirectories(second.path(), second.path()));
    QCOMPARE(outcome(*other), QByteArray("claimed"));

    auto again = startProbe("claim", keyDirectories(first.path(), first.path()));
    QCOMPARE(outcome(*again), QByteArray("refused"));
    QVERIFY(exitedCleanly(*again));
    probes.push_back(std::move(one));
    probes.push_back(std::move(other));
}

void TestSingleInstanceGuard::anotherUsersCopyDoesNotBlock()
{
    if (!canRunAsAnotherUser())
        QSKIP("needs root to start a copy as another user");
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        QSKIP("setpriv is not installed");
    QFileInfo probe(probePath());
    for (QString dir = probe.path(); dir != QLatin1String("/"); dir = QFileInfo(dir).path()) {
        if (!(QFileInfo(dir).permissions() & QFile::ExeOther))
            QSKIP("the probe cannot be reached by other users here");
    }

    // A shared temporary directory, as /tmp is; neither user has a runtime directory, each has a
    // home of their own.
    QTemporaryDir shared;
    QVERIFY(shared.isValid());
    QVERIFY(::chmod(QFile::encodeName(shared.path()).constData(), 01777) == 0);
    const QString myHome = shared.filePath(QStringLiteral("mine"));
    const QString theirHome = shared.filePath(QStringLiteral("theirs"));
    QVERIFY(QDir().mkdir(myHome) && QDir().mkdir(theirHome));
    QVERIFY(::chown(QFile::encodeName(theirHome).constData(), 65534, 65534) == 0);

    auto mine = startProbe("hold", keyDirectories(QString(), myHome, shared.path()));
    QCOMPARE(outcome(*mine), QByteArray("claimed"));
    const QString nobody = setpriv + QStringLiteral(" --reuid=65534 --regid=65534 --clear-groups");
    const QProcessEnvironment theirEnvironment = keyDirectories(QString(), theirHome, shared.path());
    auto theirs = startProbe("hold", theirEnvironment, nobody);
    QCOMPARE(outcome(*theirs), QByteArray("claimed"));
    auto theirSecond = startProbe("claim", theirEnvironment, nobody);
    QCOMPARE(outcome(*theirSecond), QByteArray("refused"));
    QVERIFY(exitedCleanly(*theirSecond));
    QCOMPARE(mine->state(), QProcess::Running);
    probes.push_back(std::move(mine));
    probes.push_back(std::move(theirs));
}

// Another local user makes the name the guard once used in the shared temporary directory before
// this user's first start: the guard does not look there, so the start goes on.
void TestSingleInstanceGuard::nameTakenInTheSharedTemporaryDirectoryDoesNotBlock()
{
    QTemporaryDir shared;
    QTemporaryDir home;
    QVERIFY(shared.isValid() && home.isValid());
    QVERIFY(::chmod(QFile::encodeName(shared.path()).constData(), 01777) == 0);
    const QByteArray taken = QFile::encodeName(sharedNameIn(shared.path()));
    QVERIFY(::mkdir(taken.constData(), 0700) == 0);
    // As root the name goes to another user; otherwise it is left open to everyone.
    if (canRunAsAnotherUser())
        QVERIFY(::chown(taken.constData(), 65534, 65534) == 0);
    else
        QVERIFY(::chmod(taken.constData(), 0777) == 0);

    const QProcessEnvironment environment = keyDirectories(QString(), home.path(), shared.path());
    auto copy = startProbe("hold", environment);
    QCOMPARE(outcome(*copy), QByteArray("claimed"));
    QVERIFY(QFileInfo::exists(lockFileIn(userDirectoryIn(home.path()))));
    auto second = startProbe("claim", environment);
    QCOMPARE(outcome(*second), QByteArray("refused"));
    QVERIFY(exitedCleanly(*second));
    probes.push_back(std::move(copy));
}

// TMPDIR naming a folder that does not exist once made the guard's folder at the root.
void TestSingleInstanceGuard::missingTemporaryDirectoryMakesNothingAtTheRoot()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString atRoot = sharedNameIn(QString());
    const bool wasAtRoot = QFileInfo::exists(atRoot);

    const QString missing = home.filePath(QStringLiteral("no-such-folder"));
    auto copy = startProbe("claim", keyDirectories(QString(), home.path(), missing));
    QCOMPARE(outcome(*copy), QByteArray("claimed"));
    QVERIFY(exitedCleanly(*copy));
    QVERIFY(QFileInfo::exists(lockFileIn(userDirectoryIn(home.path()))));
    QVERIFY(!QFileInfo::exists(missing));
    if (!wasAtRoot)
        QVERIFY2(!QFileInfo::exists(atRoot), qPrintable(atRoot));
}

// What another local user could create ahead of us under every name a copy might have used: a
// semaphore at 0, which nobody can acquire, and a segment nobody releases.
void TestSingleInstanceGuard::plantedSystemObjectsNeitherHangNorRefuse()
{
    // Removed again however the test ends: the semaphores are freed first, since a segment locks
    // the semaphore of its name to detach.
    struct Planted
    {
        std::vector<std::unique_ptr<QSystemSemaphore>> semaphores;
        std::vector<std::unique_ptr<QSharedMemory>> segments;
        ~Planted()
        {
            for (auto& semaphore : semaphores)
                semaphore->release();
        }
    } planted;
    for (const QString& name : { key, SingleInstanceGuard::userKey(key) }) {
        for (const QString& suffix : { QStringLiteral("_memLockKey"), QStringLiteral("_sharedmemKey") }) {
            // The segment first: creating it sets the semaphore of the same name to 1.
            const QString plantedKey = SingleInstanceGuard::deriveKey(name, suffix);
            planted.segments.push_back(std::make_unique<QSharedMemory>(plantedKey));
            QVERIFY2(planted.segments.back()->create(8), qPrintable(planted.segments.back()->errorString()));
            planted.semaphores.push_back(std::make_unique<QSystemSemaphore>(plantedKey, 0, QSystemSemaphore::Create));
        }
    }

    auto copy = startProbe("claim");
    QVERIFY2(copy->waitForFinished(kTamperedStartMs), "the copy hangs");
    QCOMPARE(outcome(*copy), QByteArray("claimed"));
    QCOMPARE(copy->exitCode(), 0);
}

void TestSingleInstanceGuard::unusableKeyDirectoryIsReported_data()
{
    QTest::addColumn<bool>("anotherUsers"); // the folder belongs to another user, else it is open to all

    QTest::newRow("open to everyone") << false;
    QTest::newRow("another user's") << true;
}

void TestSingleInstanceGuard::unusableKeyDirectoryIsReported()
{
    QFETCH(bool, anotherUsers);
    if (anotherUsers && !canRunAsAnotherUser())
        QSKIP("needs root to give the folder to another user");

    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString userDirectory = userDirectoryIn(home.path());
    const QByteArray name = QFile::encodeName(userDirectory);
    QVERIFY(::mkdir(name.constData(), 0700) == 0);
    if (anotherUsers)
        QVERIFY(::chown(name.constData(), 65534, 65534) == 0);
    else
        QVERIFY(::chmod(name.constData(), 0777) == 0);

    auto copy = startProbe("claim", keyDirectories(QString(), home.path()));
    copy->setReadChannel(QProcess::StandardError);
    QVERIFY2(copy->waitForFinished(kTamperedStartMs), "the copy hangs");
    QCOMPARE(copy->exitCode(), 1);
    const QByteArray reason = copy->readAllStandardError();
    QVERIFY2(reason.contains(QFile::encodeName(userDirectory)), reason.constData());
    copy->setReadChannel(QProcess::StandardOutput);
    QCOMPARE(copy->readAllStandardOutput().trimmed(), QByteArray("failed"));
}

QTEST_GUILESS_MAIN(TestSingleInstanceGuard)

#include "tst_singleinstanceguard.moc"
