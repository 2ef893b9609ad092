#include "installerfile.h"
#include "installersignature.h"
#include "minisignwitness.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kInstallerName = QStringLiteral("zks_nt64_rus.exe");

QByteArray withLine(const QByteArray& text, int index, const QByteArray& line)
{
    QList<QByteArray> lines = text.split('\n');
    lines[index] = line;
    return lines.join('\n');
}

QByteArray lineOf(const QByteArray& text, int index)
{
    return text.split('\n').value(index);
}

// One bit of a base64 line changed in its decoded bytes, so that the line stays well-formed.
QByteArray flipDecoded(const QByteArray& signatureFile, int lineIndex, int byteIndex)
{
    QByteArray decoded = QByteArray::fromBase64(lineOf(signatureFile, lineIndex));
    decoded[byteIndex] = char(decoded.at(byteIndex) ^ 0x01);
    return withLine(signatureFile, lineIndex, decoded.toBase64());
}

QByteArray flipped(const QByteArray& bytes, int index)
{
    QByteArray copy = bytes;
    copy[index] = char(copy.at(index) ^ 0x01);
    return copy;
}

} // namespace

// Keys, signatures and signed files all come from the minisign tool, so the parser and verifier
// are checked against an independent implementation, not against themselves.
class TestInstallerSignature : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void parsePublicKey_data();
    void parsePublicKey();
    void parsedSignatureFields();
    void signedFileNameField_data();
    void signedFileNameField();
    void signedTimestampField_data();
    void signedTimestampField();
    void keyIdAsMinisignPrintsIt_data();
    void keyIdAsMinisignPrintsIt();

    void verify_data();
    void verify();
    void signingTimeFloor_data();
    void signingTimeFloor();
    void resetStartsOver();
    void checkedOverTheHeldFile_data();
    void checkedOverTheHeldFile();

private:
    QByteArray readFile(const QString& name) const;
    // The signature file minisign writes for the file `name` holding `bytes`, signed with key a or b.
    QByteArray sign(const QString& name, const QByteArray& bytes, const QString& key = QStringLiteral("a"),
                    const MinisignWitness::Signing& how = {});

    QTemporaryDir dir;
    std::unique_ptr<MinisignWitness> witness;
    QByteArray installer;
    QByteArray publicKeyFile;
    QByteArray otherPublicKeyFile;
    InstallerPublicKey publicKey;
};

QByteArray TestInstallerSignature::readFile(const QString& name) const
{
    QFile file(dir.filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray TestInstallerSignature::sign(const QString& name, const QByteArray& bytes, const QString& key,
                                        const MinisignWitness::Signing& how)
{
    const QByteArray signature = witness->sign(bytes, name, witness->secretKeyPath(key), how);
    if (signature.isEmpty())
        qWarning("minisign -S failed: %s", witness->lastOutput().constData());
    return signature;
}

void TestInstallerSignature::initTestCase()
{
    QVERIFY(dir.isValid());
    witness = std::make_unique<MinisignWitness>(dir.path());
    QVERIFY2(witness->found(), witness->lastOutput().constData());
    for (const QString& name : { QStringLiteral("a"), QStringLiteral("b") })
        QVERIFY2(witness->makeKeyPair(name), witness->lastOutput().constData());
    publicKeyFile = witness->publicKeyFile(QStringLiteral("a"));
    otherPublicKeyFile = witness->publicKeyFile(QStringLiteral("b"));
    publicKey = InstallerPublicKey::parse(publicKeyFile);
    QVERIFY2(publicKey.isValid(), qPrintable(publicKey.error));

    // Large enough to arrive in many pieces.
    QRandomGenerator random(12);
    installer.resize(300 * 1024 + 7);
    for (char& byte : installer)
        byte = char(random.bounded(256));
}

void TestInstallerSignature::parsePublicKey_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("otherKey"); // the other key pair's .pub, when the row is about it
    QTest::addColumn<QString>("error"); // part of the error text, empty for a key

    const QByteArray keyLine = lineOf(publicKeyFile, 1);
    QTest::newRow("key line") << keyLine << QByteArray() << QString();
    QTest::newRow("whole .pub file") << publicKeyFile << QByteArray() << QString();
    QTest::newRow("whole .pub file, CRLF")
        << QByteArray(publicKeyFile).replace("\n", "\r\n") << QByteArray() << QString();
    QTest::newRow("key line between spaces") << " " + keyLine + " \n" << QByteArray() << QString();
    QTest::newRow("other key's .pub file") << otherPublicKeyFile << otherPublicKeyFile << QString();

    QTest::newRow("empty") << QByteArray() << QByteArray() << QStringLiteral("base64");
    QTest::newRow("comment only") << lineOf(publicKeyFile, 0) << QByteArray() << QStringLiteral("base64");
    QTest::newRow("garbage") << QByteArray("RW not a key at all") << QByteArray() << QStringLiteral("base64");
    QTest::newRow("key line cut short") << keyLine.left(52) << QByteArray() << QStringLiteral("base64");
    QTest::newRow("key line with a padding sign") << keyLine + "=" << QByteArray() << QStringLiteral("base64");
    QTest::newRow("secret key file") << readFile(QStringLiteral("a.key")) << QByteArray() << QStringLiteral("base64");
    QTest::newRow("two keys") << keyLine + "\n" + lineOf(otherPublicKeyFile, 1) << QByteArray()
                              << QStringLiteral("one base64 line");
    QByteArray otherAlgorithm = QByteArray::fromBase64(keyLine);
    otherAlgorithm[1] = 'X';
    QTest::newRow("another algorithm") << otherAlgorithm.toBase64() << QByteArray() << QStringLiteral("Ed25519");
}

void TestInstallerSignature::parsePublicKey()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, otherKey);
    QFETCH(QString, error);

    const InstallerPublicKey key = InstallerPublicKey::parse(text);
    if (!error.isEmpty()) {
        QVERIFY(!key.isValid());
        QVERIFY2(key.error.contains(error), qPrintable(key.error));
        return;
    }
    QVERIFY2(key.isValid(), qPrintable(key.error));
    // minisign names the key id in the .pub file's comment.
    const QByteArray pubFile = otherKey.isEmpty() ? publicKeyFile : otherKey;
    QVERIFY2(lineOf(pubFile, 0).endsWith(" " + keyIdText(key.keyId).toLatin1()), lineOf(pubFile, 0).constData());
    QCOMPARE(key.key, QByteArray::fromBase64(lineOf(pubFile, 1)).mid(10));
    QCOMPARE(key.key.size(), 32);
}

void TestInstallerSignature::parsedSignatureFields()
{
    const QByteArray text = sign(kInstallerName, installer);
    const InstallerSignature signature = InstallerSignature::parse(text);
    QVERIFY2(signature.isValid(), qPrintable(signature.error));
    QCOMPARE(signature.keyId, publicKey.keyId);
    QCOMPARE(signature.signature.size(), 64);
    QCOMPARE(signature.globalSignature.size(), 64);
    QCOMPARE("trusted comment: " + signature.trustedComment, lineOf(text, 2));
    QCOMPARE(signedFileName(signature.trustedComment), kInstallerName);
    // minisign dates the signature now.
    QVERIFY(qAbs(signedTimestamp(signature.trustedComment) - QDateTime::currentSecsSinceEpoch()) < 600);
}

void TestInstallerSignature::signedFileNameField_data()
{
    QTest::addColumn<QByteArray>("comment");
    QTest::addColumn<QString>("name");

    QTest::newRow("prehashed") << QByteArray("timestamp:1797114058\tfile:zks_nt64_rus.exe\thashed") << kInstallerName;
    QTest::newRow("legacy") << QByteArray("timestamp:1797114058\tfile:zks_nt64_rus.exe") << kInstallerName;
    QTest::newRow("spaces and Cyrillic") << QByteArray("timestamp:1\tfile:мой файл.exe")
                                         << QStringLiteral("мой файл.exe");
    QTest::newRow("no file field") << QByteArray("timestamp:1797114058") << QString();
    QTest::newRow("file: inside another field") << QByteArray("timestamp:1 file:zks_nt64_rus.exe") << QString();
    QTest::newRow("two file fields") << QByteArray("file:zks_nt64_rus.exe\tfile:zav_nt64_rus.exe") << QString();
    QTest::newRow("empty") << QByteArray() << QString();
}

void TestInstallerSignature::signedFileNameField()
{
    QFETCH(QByteArray, comment);
    QFETCH(QString, name);
    QCOMPARE(signedFileName(comment), name);
}

void TestInstallerSignature::signedTimestampField_data()
{
    QTest::addColumn<QByteArray>("comment");
    QTest::addColumn<qint64>("timestamp");

    QTest::newRow("prehashed") << QByteArray("timestamp:1797114058\tfile:zks_nt64_rus.exe\thashed")
                               << qint64(1797114058);
    QTest::newRow("alone") << QByteArray("timestamp:42") << qint64(42);
    QTest::newRow("after the file name") << QByteArray("file:x.exe\ttimestamp:7") << qint64(7);
    QTest::newRow("zero") << QByteArray("timestamp:0\tfile:x.exe") << qint64(0);
    QTest::newRow("18 digits") << QByteArray("timestamp:999999999999999999") << qint64(999999999999999999);

    QTest::newRow("none") << QByteArray("file:zks_nt64_rus.exe\thashed") << qint64(-1);
    QTest::newRow("empty comment") << QByteArray() << qint64(-1);
    QTest::newRow("no digits") << QByteArray("timestamp:\tfile:x.exe") << qint64(-1);
    QTest::newRow("two timestamps") << QByteArray("timestamp:9\ttimestamp:1797114058") << qint64(-1);
    QTest::newRow("inside another field") << QByteArray("file:x timestamp:1797114058") << qint64(-1);
    QTest::newRow("negative") << QByteArray("timestamp:-1797114058") << qint64(-1);
    QTest::newRow("plus sign") << QByteArray("timestamp:+1797114058") << qint64(-1);
    QTest::newRow("leading space") << QByteArray("timestamp: 1797114058") << qint64(-1);
    QTest::newRow("trailing letters") << QByteArray("timestamp:1797114058abc") << qint64(-1);
    QTest::newRow("hexadecimal") << QByteArray("timestamp:0x6B1D0F4A") << qint64(-1);
    QTest::newRow("19 digits") << QByteArray("timestamp:9999999999999999999") << qint64(-1);
}

void TestInstallerSignature::signedTimestampField()
{
    QFETCH(QByteArray, comment);
    QFETCH(qint64, timestamp);
    QCOMPARE(signedTimestamp(comment), timestamp);
}

void TestInstallerSignature::keyIdAsMinisignPrintsIt_data()
{
    QTest::addColumn<QByteArray>("keyId");
    QTest::addColumn<QString>("text");

    // Stored little-endian, printed as a number ("%" PRIX64).
    QTest::newRow("all digits") << QByteArray::fromHex("c8ddc2ee0e54ac59") << QStringLiteral("59AC540EEEC2DDC8");
    QTest::newRow("leading zero") << QByteArray::fromHex("37ce0133bd9dcb06") << QStringLiteral("6CB9DBD3301CE37");
    QTest::newRow("zero") << QByteArray(8, '\0') << QStringLiteral("0");
}

void TestInstallerSignature::keyIdAsMinisignPrintsIt()
{
    QFETCH(QByteArray, keyId);
    QFETCH(QString, text);
    QCOMPARE(keyIdText(keyId), text);
}

void TestInstallerSignature::verify_data()
{
    QTest::addColumn<QByteArray>("signatureFile");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("error"); // part of the error text, empty when it verifies
    QTest::addColumn<bool>("witness"); // whether `minisign -V` accepts the pair

    const QString key = QStringLiteral("a");
    MinisignWitness::Signing legacyForm;
    legacyForm.legacy = true;
    const QByteArray prehashed = sign(kInstallerName, installer, key);
    const QByteArray empty = sign(kInstallerName, QByteArray(), key);
    const int middle = installer.size() / 2;

    QTest::newRow("prehashed") << prehashed << installer << QString() << true;
    QTest::newRow("CRLF line ends") << QByteArray(prehashed).replace("\n", "\r\n") << installer << QString() << true;
    QTest::newRow("no final line break") << prehashed.left(prehashed.size() - 1) << installer << QString() << true;
    QTest::newRow("empty file") << empty << QByteArray() << QString() << true;

    // The legacy form signs the file itself, and nothing signs the algorithm bytes: a genuine
    // prehashed signature relabelled "Ed" is a valid legacy signature of the installer's digest.
    const QString legacy = QStringLiteral("legacy");
    QTest::newRow("legacy signature") << sign(kInstallerName, installer, key, legacyForm) << installer << legacy
                                      << true;
    const QByteArray digest = MinisignWitness::prehash(installer);
    QCOMPARE(digest.size(), 64);
    QTest::newRow("prehashed relabelled Ed, over the installer's digest")
        << MinisignWitness::relabelledLegacy(prehashed) << digest << legacy << true;

    const QString noMatch = QStringLiteral("does not match the file");
    QTest::newRow("file byte flipped") << prehashed << flipped(installer, middle) << noMatch << false;
    QTest::newRow("one byte more") << prehashed << installer + '\0' << noMatch << false;
    QTest::newRow("file empty, signed full") << prehashed << QByteArray() << noMatch << false;
    // The global signature covers the signature too, and it is checked before the file.
    const QString commentNoMatch = QStringLiteral("trusted comment's signature");
    QTest::newRow("signature byte flipped") << flipDecoded(prehashed, 1, 40) << installer << commentNoMatch << false;
    QTest::newRow("trusted comment byte flipped")
        << withLine(prehashed, 2, flipped(lineOf(prehashed, 2), int(qstrlen("trusted comment: timestamp:"))))
        << installer << QStringLiteral("trusted comment's signature") << false;
    QTest::newRow("global signature byte flipped")
        << flipDecoded(prehashed, 3, 20) << installer << QStringLiteral("trusted comment's signature") << false;

    const QByteArray otherKey = sign(kInstallerName, installer, QStringLiteral("b"));
    QTest::newRow("another key") << otherKey << installer << QStringLiteral("signed with key") << false;
    // The pinned key's id written over the other key's: the signature itself must still fail.
    QByteArray otherKeyPinnedId = QByteArray::fromBase64(lineOf(otherKey, 1));
    otherKeyPinnedId.replace(2, 8, publicKey.keyId);
    QTest::newRow("another key under the pinned key's id")
        << withLine(otherKey, 1, otherKeyPinnedId.toBase64()) << installer << commentNoMatch << false;

    // The witness checks no file name: these are genuine signatures of the bytes.
    QTest::newRow("another file name") << sign(QStringLiteral("zav_nt64_rus.exe"), installer, key) << installer
                                       << QStringLiteral("for zav_nt64_rus.exe, not for zks_nt64_rus.exe") << true;
    QTest::newRow("older name, same edition") << sign(QStringLiteral("zks_nt64_rus_old.exe"), installer, key)
                                              << installer << QStringLiteral("not for zks_nt64_rus.exe") << true;
    const auto withComment = [](const QByteArray& comment) {
        MinisignWitness::Signing how;
        how.trustedComment = comment;
        return how;
    };
    QTest::newRow("no file name") << sign(kInstallerName, installer, key, withComment("timestamp:1797114058"))
                                  << installer << QStringLiteral("names no file") << true;
    QTest::newRow("two file names") << sign(kInstallerName, installer, key,
                                            withComment("file:zks_nt64_rus.exe\tfile:zav_nt64_rus.exe"))
                                    << installer << QStringLiteral("names no file") << true;

    QTest::newRow("signature file empty") << QByteArray() << installer << QStringLiteral("is empty") << false;
    QTest::newRow("signature file garbage")
        << QByteArray("<html><body>Not Found</body></html>\n") << installer << QStringLiteral("four lines") << false;
    // minisign reads four lines and ignores whatever follows; a mirror's signature file is
    // exactly what minisign writes, so anything more is refused here.
    QTest::newRow("signature file of 5 MB")
        << prehashed + QByteArray(5 * 1024 * 1024, 'x') << installer << QStringLiteral("larger than 4 KiB") << true;
    QTest::newRow("signature file one byte over 4 KiB")
        << withLine(prehashed, 0, lineOf(prehashed, 0) + QByteArray(4097 - prehashed.size(), 'x')) << installer
        << QStringLiteral("larger than 4 KiB") << false;
    QTest::newRow("NUL byte") << withLine(prehashed, 2, lineOf(prehashed, 2) + '\0') << installer
                              << QStringLiteral("NUL") << false;
    // minisign drops every carriage return ending the line; refused here rather than guessed at.
    QTest::newRow("carriage return ending the trusted comment")
        << withLine(prehashed, 2, lineOf(prehashed, 2) + "\r\r") << installer << QStringLiteral("carriage return")
        << true;
    QTest::newRow("public key file instead") << publicKeyFile << installer << QStringLiteral("four lines") << false;
    QTest::newRow("a fifth line") << prehashed + "extra\n" << installer << QStringLiteral("four lines") << true;
    QTest::newRow("untrusted comment missing")
        << withLine(prehashed, 0, "comment: x") << installer << QStringLiteral("untrusted comment") << false;
    QTest::newRow("trusted comment prefix missing") << withLine(prehashed, 2, lineOf(prehashed, 2).mid(8)) << installer
                                                    << QStringLiteral("trusted comment") << false;

    const QByteArray signatureLine = lineOf(prehashed, 1);
    const QByteArray globalLine = lineOf(prehashed, 3);
    QTest::newRow("signature padding dropped") << withLine(prehashed, 1, signatureLine.left(signatureLine.size() - 1))
                                               << installer << QStringLiteral("strict base64") << false;
    QTest::newRow("signature padding doubled")
        << withLine(prehashed, 1, signatureLine + "=") << installer << QStringLiteral("strict base64") << false;
    QTest::newRow("global padding short") << withLine(prehashed, 3, globalLine.left(globalLine.size() - 1)) << installer
                                          << QStringLiteral("strict base64") << false;
    QTest::newRow("global padding inside") << withLine(prehashed, 3, globalLine.left(40) + "=" + globalLine.mid(41))
                                           << installer << QStringLiteral("strict base64") << false;
    QTest::newRow("bytes above 0x7F in the global signature")
        << withLine(prehashed, 3, globalLine.left(60) + QByteArray(8, '\xff') + globalLine.mid(68)) << installer
        << QStringLiteral("strict base64") << false;
    QTest::newRow("URL-safe character") << withLine(prehashed, 3, globalLine.left(10) + "-" + globalLine.mid(11))
                                        << installer << QStringLiteral("strict base64") << false;
    // The last character before the padding carries two bits beyond the signature's end: minisign
    // drops them, strict base64 refuses the spelling.
    static const QByteArray alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    QByteArray strayBits = signatureLine;
    const int last = strayBits.size() - 2;
    strayBits[last] = alphabet.at(alphabet.indexOf(strayBits.at(last)) | 3);
    QTest::newRow("signature with stray bits")
        << withLine(prehashed, 1, strayBits) << installer << QStringLiteral("strict base64") << true;
    QByteArray unknownAlgorithm = QByteArray::fromBase64(signatureLine);
    unknownAlgorithm[1] = 'X';
    QTest::newRow("unknown algorithm") << withLine(prehashed, 1, unknownAlgorithm.toBase64()) << installer
                                       << QStringLiteral("algorithm") << false;
}

void TestInstallerSignature::verify()
{
    QFETCH(QByteArray, signatureFile);
    QFETCH(QByteArray, file);
    QFETCH(QString, error);
    QFETCH(bool, witness);

    QCOMPARE(this->witness->verifiesBytes(this->witness->publicKeyPath(QStringLiteral("a")), file, signatureFile),
             witness);

    InstallerVerifier verifier(publicKey, InstallerSignature::parse(signatureFile), kInstallerName,
                               SigningTimeFloor {});
    // Pieces of an odd size, as a network delivers them.
    for (int at = 0; at < file.size(); at += 4093)
        verifier.addData(file.constData() + at, qMin(4093, file.size() - at));

    const VerificationResult result = verifier.finish();
    if (error.isEmpty()) {
        QVERIFY2(result.ok, qPrintable(result.error));
        QVERIFY(result.error.isEmpty());
    } else {
        QVERIFY(!result.ok);
        QVERIFY2(result.error.contains(error), qPrintable(result.error));
    }
}

void TestInstallerSignature::signingTimeFloor_data()
{
    QTest::addColumn<QByteArray>("comment"); // the trusted comment minisign is told to write
    QTest::addColumn<qint64>("builtIn");
    QTest::addColumn<qint64>("remembered");
    QTest::addColumn<QString>("error"); // part of the error text, empty when it verifies

    const QByteArray at = "timestamp:1797114058\tfile:zks_nt64_rus.exe\thashed";
    const qint64 signedAt = 1797114058;
    const QString builtInFloor = QStringLiteral("the oldest signing time this wizard accepts");
    const QString rememberedFloor = QStringLiteral("the newest installer accepted here before");

    QTest::newRow("no floor") << at << qint64(0) << qint64(0) << QString();
    QTest::newRow("signed at the build's floor") << at << signedAt << qint64(0) << QString();
    QTest::newRow("signed at the remembered time") << at << qint64(0) << signedAt << QString();
    QTest::newRow("older than the build's floor") << at << signedAt + 1 << qint64(0) << builtInFloor;
    QTest::newRow("older than the remembered newest") << at << qint64(0) << signedAt + 1 << rememberedFloor;
    QTest::newRow("older than both") << at << signedAt + 1 << signedAt + 2 << builtInFloor;
    QTest::newRow("dated 1970") << QByteArray("timestamp:0\tfile:zks_nt64_rus.exe\thashed") << qint64(1) << qint64(0)
                                << builtInFloor;
    const QString noTime = QStringLiteral("gives no signing time");
    QTest::newRow("no timestamp") << QByteArray("file:zks_nt64_rus.exe\thashed") << qint64(0) << qint64(0) << noTime;
    QTest::newRow("two timestamps") << QByteArray("timestamp:1797114058\ttimestamp:1\tfile:zks_nt64_rus.exe")
                                    << qint64(0) << qint64(0) << noTime;
    QTest::newRow("timestamp not a number")
        << QByteArray("timestamp:soon\tfile:zks_nt64_rus.exe") << qint64(0) << qint64(0) << noTime;
}

// Each installer version is signed under the same name: only its signing time tells an old one.
void TestInstallerSignature::signingTimeFloor()
{
    QFETCH(QByteArray, comment);
    QFETCH(qint64, builtIn);
    QFETCH(qint64, remembered);
    QFETCH(QString, error);

    MinisignWitness::Signing how;
    how.trustedComment = comment;
    const InstallerSignature signature
        = InstallerSignature::parse(sign(kInstallerName, installer, QStringLiteral("a"), how));
    QVERIFY2(signature.isValid(), qPrintable(signature.error));
    InstallerVerifier verifier(publicKey, signature, kInstallerName, { builtIn, remembered });

    // Known before the first byte, and so also at the end.
    const VerificationResult early = verifier.precheck();
    verifier.addData(installer.constData(), installer.size());
    const VerificationResult result = verifier.finish();
    if (error.isEmpty()) {
        QVERIFY2(early.ok && result.ok, qPrintable(early.error + result.error));
        QCOMPARE(result.signedAt, signedTimestamp(comment));
        return;
    }
    QVERIFY(!early.ok && !result.ok);
    QVERIFY2(early.error.contains(error), qPrintable(early.error));
    QCOMPARE(result.error, early.error);
}

void TestInstallerSignature::resetStartsOver()
{
    const InstallerSignature signature = InstallerSignature::parse(sign(kInstallerName, installer));
    InstallerVerifier verifier(publicKey, signature, kInstallerName, SigningTimeFloor {});

    // A transfer cut after a third, then started again from byte 0.
    verifier.addData(installer.constData(), installer.size() / 3);
    QVERIFY(!verifier.finish().ok);
    verifier.reset();
    verifier.addData(installer.constData(), installer.size());
    QVERIFY2(verifier.finish().ok, qPrintable(verifier.finish().error));

    // Bytes fed after a good check count too.
    verifier.addData(installer.constData(), 1);
    QVERIFY(!verifier.finish().ok);
    verifier.reset();
    verifier.addData(installer.constData(), installer.size());
    QVERIFY(verifier.finish().ok);
}

void TestInstallerSignature::checkedOverTheHeldFile_data()
{
    QTest::addColumn<bool>("changedOnDisk");
    QTest::addColumn<bool>("ok");

    QTest::newRow("as it arrived") << false << true;
    QTest::newRow("one byte changed on disk") << true << false;
}

// Another process writes into the installer while it downloads (off Windows nothing stops a
// process of the same user; on Windows the file's share mode does). The signature is checked over
// the bytes the file holds once it is held for reading, not over the bytes as they arrived.
void TestInstallerSignature::checkedOverTheHeldFile()
{
    QFETCH(bool, changedOnDisk);
    QFETCH(bool, ok);

    const QByteArray signatureFile = sign(kInstallerName, installer);
    InstallerFile file;
    QVERIFY2(file.created(), qPrintable(file.errorString()));
    file.checkWith(std::make_unique<InstallerVerifier>(publicKey, InstallerSignature::parse(signatureFile),
                                                       kInstallerName, SigningTimeFloor {}));
    QVERIFY(file.append(installer.constData(), installer.size()));
    if (changedOnDisk) {
        QFile other(file.path());
        QVERIFY(other.open(QIODevice::ReadWrite));
        QVERIFY(other.seek(1000));
        QCOMPARE(other.write(flipped(installer, 1000).mid(1000, 1)), qint64(1));
    }
    QVERIFY2(file.close(), qPrintable(file.errorString()));

    const VerificationResult result = file.verify();
    QVERIFY2(result.ok == ok, qPrintable(result.error));
    file.discard();
}

QTEST_GUILESS_MAIN(TestInstallerSignature)
#include "tst_installersignature.moc"
