#include "installerdownload.h"
#include "installersignature.h"
#include "loopbackserver.h"
#include "minisignwitness.h"
#include "signingtimerecord.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QByteArray kInstallerPath = QByteArrayLiteral("/home/trial/actual/zks_nt64_rus.exe");

// The signature the mirror serves beside the installer. Relabelled: a good one turned to the legacy
// form, served with the installer's digest as the installer. Untimed: no timestamp. BelowFloor and
// BelowRemembered: good, but signed before the build's floor or before the newest installer the
// user accepted earlier.
enum class Signature {
    Unsigned,
    Good,
    Legacy,
    Relabelled,
    Untimed,
    BelowFloor,
    BelowRemembered,
    OtherKey,
    OtherFileName,
    Missing,
    Malformed
};
// How the installer's bytes come.
enum class Served { WithLength, Chunked, Tampered };

struct Row
{
    const char* name;
    Signature signature;
    Served served;
    bool installerAsked;
    bool ok;
    const char* failure; // a piece of the failure's text
};

} // namespace

Q_DECLARE_METATYPE(Signature)
Q_DECLARE_METATYPE(Served)

// The installer's road without a window: signature first, then the streamed, checked file.
class TestInstallerDownload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void road_data();
    void road();
    void folderThatCannotBeMadeFailsAtOnce();
    void slowTransferEndsTheRoad_data();
    void slowTransferEndsTheRoad();
    void keepAndDiscard();

private:
    InstallerDownloadOptions options(bool pinned) const;
    QStringList folderEntries() const;

    QTemporaryDir keys;
    std::unique_ptr<QTemporaryDir> folder; // where the installer's private folder is made
    std::unique_ptr<QTemporaryDir> records; // where the newest accepted signing time is kept
    std::unique_ptr<MinisignWitness> witness;
    std::unique_ptr<LoopbackServer> server;
    QByteArray installer;
};

void TestInstallerDownload::initTestCase()
{
    QVERIFY(keys.isValid());
    witness = std::make_unique<MinisignWitness>(keys.path());
    QVERIFY2(witness->found(), witness->lastOutput().constData());
    QVERIFY2(witness->makeKeyPair(QStringLiteral("a")), witness->lastOutput().constData());
    QVERIFY2(witness->makeKeyPair(QStringLiteral("b")), witness->lastOutput().constData());
    // Large enough to arrive in many pieces.
    QRandomGenerator random(18);
    installer.resize(200 * 1024 + 3);
    for (char& byte : installer)
        byte = char(random.bounded(256));
}

void TestInstallerDownload::init()
{
    folder = std::make_unique<QTemporaryDir>();
    QVERIFY(folder->isValid());
    records = std::make_unique<QTemporaryDir>();
    QVERIFY(records->isValid());
    server = std::make_unique<LoopbackServer>();
    QVERIFY(server->listen());
}

InstallerDownloadOptions TestInstallerDownload::options(bool pinned) const
{
    InstallerDownloadOptions options;
    options.stallTimeoutMs = 10000;
    options.maxBytes = 0x7fffffff;
    options.folder = folder->path();
    options.signingTimeRecord = records->filePath(QStringLiteral("record/newest-installer-signature"));
    if (pinned)
        options.publicKey = QString::fromLatin1(witness->publicKeyLine(QStringLiteral("a")));
    return options;
}

QStringList TestInstallerDownload::folderEntries() const
{
    return QDir(folder->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

void TestInstallerDownload::road_data()
{
    QTest::addColumn<Signature>("signature");
    QTest::addColumn<Served>("served");
    QTest::addColumn<bool>("installerAsked");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("failure");

    // clang-format off
    const Row rows[] = {
        { "unsigned, with a length",   Signature::Unsigned,      Served::WithLength, true,  true,  "" },
        // Nothing but an announced length tells a whole unsigned installer from a cut one.
        { "unsigned, chunked",         Signature::Unsigned,      Served::Chunked,    true,  false, "announced no length" },
        { "signed, with a length",     Signature::Good,          Served::WithLength, true,  true,  "" },
        { "signed, chunked",           Signature::Good,          Served::Chunked,    true,  true,  "" },
        { "tampered",                  Signature::Good,          Served::Tampered,   true,  false, "does not match the file" },
        // Everything the signature alone can tell ends the road before the installer is asked for.
        { "legacy signature",          Signature::Legacy,        Served::WithLength, false, false, "legacy" },
        { "tampered, legacy",          Signature::Legacy,        Served::Tampered,   false, false, "legacy" },
        { "prehashed relabelled Ed",   Signature::Relabelled,    Served::WithLength, false, false, "legacy" },
        { "no timestamp",              Signature::Untimed,       Served::WithLength, false, false, "no signing time" },
        { "older than the floor",      Signature::BelowFloor,    Served::WithLength, false, false, "the oldest signing time" },
        { "older than the newest accepted before",
                                       Signature::BelowRemembered, Served::WithLength, false, false, "accepted here before" },
        { "signature missing",         Signature::Missing,       Served::WithLength, false, false, "no signature: HTTP 404" },
        { "malformed signature",       Signature::Malformed,     Served::WithLength, false, false, "four lines" },
        { "signed by another key",     Signature::OtherKey,      Served::WithLength, false, false, "signed with key" },
        { "signed for another file",   Signature::OtherFileName, Served::WithLength, false, false, "zks_nt32_rus.exe" },
    };
    // clang-format on
    for (const Row& row : rows) {
        QTest::newRow(row.name) << row.signature << row.served << row.installerAsked << row.ok
                                << QString::fromLatin1(row.failure);
    }
}

void TestInstallerDownload::road()
{
    QFETCH(Signature, signature);
    QFETCH(Served, served);
    QFETCH(bool, installerAsked);
    QFETCH(bool, ok);
    QFETCH(QString, failure);

    const QString a = witness->secretKeyPath(QStringLiteral("a"));
    MinisignWitness::Signing legacy;
    legacy.legacy = true;
    MinisignWitness::Signing untimed;
    untimed.trustedComment = "file:zks_nt64_rus.exe\thashed";
    InstallerDownloadOptions roadOptions = options(signature != Signature::Unsigned);
    const SigningTimeRecord record(roadOptions.signingTimeRecord);
    const qint64 later = QDateTime::currentSecsSinceEpoch() + 3600;
    QByteArray body = installer;
    QByteArray signatureFile;
    switch (signature) {
    case Signature::Unsigned:
    case Signature::Missing:
        break;
    case Signature::Good:
    case Signature::BelowFloor:
    case Signature::BelowRemembered:
        signatureFile = witness->sign(installer, QStringLiteral("zks_nt64_rus.exe"), a);
        break;
    case Signature::Relabelled:
        signatureFile
            = MinisignWitness::relabelledLegacy(witness->sign(installer, QStringLiteral("zks_nt64_rus.exe"), a));
        body = MinisignWitness::prehash(installer);
        QCOMPARE(body.size(), 64);
        break;
    case Signature::Untimed:
        signatureFile = witness->sign(installer, QStringLiteral("zks_nt64_rus.exe"), a, untimed);
        break;
    case Signature::Legacy:
        signatureFile = witness->sign(installer, QStringLiteral("zks_nt64_rus.exe"), a, legacy);
        break;
    case Signature::OtherKey:
        signatureFile
            = witness->sign(installer, QStringLiteral("zks_nt64_rus.exe"), witness->secretKeyPath(QStringLiteral("b")));
        break;
    case Signature::OtherFileName:
        signatureFile = witness->sign(installer, QStringLiteral("zks_nt32_rus.exe"), a);
        break;
    case Signature::Malformed:
        signatureFile = QByteArrayLiteral("untrusted comment: nothing follows\n");
        break;
    }
    if (signature != Signature::Unsigned && signature != Signature::Missing && signature != Signature::Malformed)
        QVERIFY2(!signatureFile.isEmpty(), witness->lastOutput().constData());
    if (signature == Signature::BelowFloor)
        roadOptions.notBefore = later;
    if (signature == Signature::BelowRemembered)
        QVERIFY(record.remember(later));
    server->setReply(kInstallerPath + ".minisig",
                     signatureFile.isEmpty() ? ScriptedReply::text(404, "Not Found")
                                             : ScriptedReply::text(200, signatureFile));

    if (served == Served::Tampered)
        body[body.size() / 2] = char(body.at(body.size() / 2) ^ 0x01);
    ScriptedReply reply = ScriptedReply::text(200, body, "application/octet-stream");
    if (served == Served::Chunked)
        reply.framing = ScriptedReply::Chunked;
    server->setReply(kInstallerPath, reply);

    InstallerDownload download(QUrl(server->url(QString::fromLatin1(kInstallerPath))), roadOptions);
    QSignalSpy progress(&download, &InstallerDownload::progress);
    QSignalSpy finished(&download, &InstallerDownload::finished);
    download.start();
    QVERIFY(finished.wait(20000));
    // Exactly once: nothing more arrives after a further turn of the event loop.
    QCoreApplication::processEvents();
    QCOMPARE(finished.size(), 1);

    const auto result = finished.first().first().value<InstallerDownloadResult>();
    QCOMPARE(result.ok, download.result().ok);
    QCOMPARE(server->requestsTo(kInstallerPath).isEmpty(), !installerAsked);
    if (signature != Signature::Unsigned) {
        // The signature is asked for before the installer.
        QCOMPARE(server->requests().first().path(), kInstallerPath + ".minisig");
    }
    if (!ok) {
        QVERIFY2(!result.ok, qPrintable(result.path));
        QVERIFY2(result.failure.contains(failure), qPrintable(result.failure));
        QVERIFY(result.path.isEmpty());
        // A failure leaves nothing behind, and raises no floor.
        QCOMPARE(folderEntries(), QStringList());
        QCOMPARE(record.newest(), signature == Signature::BelowRemembered ? later : qint64(0));
        return;
    }
    QVERIFY2(result.ok, qPrintable(result.failure));
    QVERIFY(result.failure.isEmpty());
    QVERIFY2(result.path.startsWith(folder->path() + QStringLiteral("/zavix-")), qPrintable(result.path));
    QFile written(result.path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), installer);
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last().at(0).toLongLong(), qint64(installer.size()));
    // A signed installer's signing time is the oldest a later run accepts.
    QCOMPARE(record.newest(),
             signature == Signature::Good ? signedTimestamp(InstallerSignature::parse(signatureFile).trustedComment)
                                          : qint64(0));
}

void TestInstallerDownload::slowTransferEndsTheRoad_data()
{
    QTest::addColumn<bool>("slowSignature"); // else a slow installer
    QTest::addColumn<QString>("failure");
    QTest::newRow("signature past its time limit") << true << QStringLiteral("no signature: HTTP 200, Not done within");
    QTest::newRow("installer below the minimum rate") << false << QStringLiteral("Fewer than 1024 bytes a second");
}

// A server that sends a byte now and then never trips the stall limit; the signature's time limit
// and the installer's minimum rate end the road instead.
void TestInstallerDownload::slowTransferEndsTheRoad()
{
    QFETCH(bool, slowSignature);
    QFETCH(QString, failure);

    const QByteArray signatureFile
        = witness->sign(installer, QStringLiteral("zks_nt64_rus.exe"), witness->secretKeyPath(QStringLiteral("a")));
    QVERIFY2(!signatureFile.isEmpty(), witness->lastOutput().constData());
    ScriptedReply signatureReply = ScriptedReply::text(200, signatureFile);
    ScriptedReply installerReply = ScriptedReply::text(200, installer, "application/octet-stream");
    ScriptedReply& slow = slowSignature ? signatureReply : installerReply;
    slow.fault = ScriptedReply::Trickle;
    slow.trickleIntervalMs = 50;
    server->setReply(kInstallerPath + ".minisig", signatureReply);
    server->setReply(kInstallerPath, installerReply);

    InstallerDownloadOptions roadOptions = options(true);
    roadOptions.signatureTimeoutMs = 1000;
    roadOptions.minBytesPerSecond = 1024;
    roadOptions.minRatePeriodMs = 1000;
    InstallerDownload download(QUrl(server->url(QString::fromLatin1(kInstallerPath))), roadOptions);
    QSignalSpy finished(&download, &InstallerDownload::finished);
    download.start();
    QVERIFY(finished.wait(20000));

    const auto result = finished.first().first().value<InstallerDownloadResult>();
    QVERIFY(!result.ok);
    QVERIFY2(result.failure.contains(failure), qPrintable(result.failure));
    QCOMPARE(server->requestsTo(kInstallerPath).isEmpty(), slowSignature);
    QCOMPARE(folderEntries(), QStringList());
}

// No folder, no download: the road ends before anything is asked, within start() itself.
void TestInstallerDownload::folderThatCannotBeMadeFailsAtOnce()
{
    server->setReply(kInstallerPath, ScriptedReply::text(200, installer));
    InstallerDownloadOptions unsignedOptions = options(false);
    unsignedOptions.folder = folder->filePath(QStringLiteral("missing"));
    InstallerDownload download(QUrl(server->url(QString::fromLatin1(kInstallerPath))), unsignedOptions);
    QSignalSpy finished(&download, &InstallerDownload::finished);
    download.start();
    QCOMPARE(finished.size(), 1);
    QVERIFY(!download.result().ok);
    QVERIFY(!download.result().failure.isEmpty());
    QCoreApplication::processEvents();
    QCOMPARE(finished.size(), 1);
    QVERIFY(server->requests().isEmpty());
}

// A started installer's folder outlives the road; a discarded one is gone at once.
void TestInstallerDownload::keepAndDiscard()
{
    server->setReply(kInstallerPath, ScriptedReply::text(200, installer));
    const QUrl url(server->url(QString::fromLatin1(kInstallerPath)));
    QString kept;
    {
        InstallerDownload download(url, options(false));
        QSignalSpy finished(&download, &InstallerDownload::finished);
        download.start();
        QVERIFY(finished.wait(20000));
        QVERIFY2(download.result().ok, qPrintable(download.result().failure));
        kept = download.result().path;
        download.keep();
    }
    QVERIFY(QFile::exists(kept));
    QVERIFY(QDir(QFileInfo(kept).path()).removeRecursively());

    InstallerDownload download(url, options(false));
    QSignalSpy finished(&download, &InstallerDownload::finished);
    download.start();
    QVERIFY(finished.wait(20000));
    QVERIFY2(download.result().ok, qPrintable(download.result().failure));
    QCOMPARE(folderEntries().size(), 1);
    download.discard();
    QCOMPARE(folderEntries(), QStringList());
}

QTEST_GUILESS_MAIN(TestInstallerDownload)
#include "tst_installerdownload.moc"
