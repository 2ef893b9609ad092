#include "minisignwitness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace {

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Long enough for a large file on a busy machine; a run that hangs still ends.
constexpr int kRunLimitMs = 120000;

} // namespace

QByteArray MinisignWitness::prehash(const QByteArray& file)
{
    QProcess b2sum;
    b2sum.start(QStringLiteral("b2sum"), { QStringLiteral("-") });
    b2sum.write(file);
    b2sum.closeWriteChannel();
    if (!b2sum.waitForFinished(kRunLimitMs) || b2sum.exitStatus() != QProcess::NormalExit || b2sum.exitCode() != 0)
        return {};
    const QByteArray digest = QByteArray::fromHex(b2sum.readAllStandardOutput().split(' ').value(0));
    return digest.size() == 64 ? digest : QByteArray();
}

QByteArray MinisignWitness::relabelledLegacy(const QByteArray& signatureFile)
{
    QList<QByteArray> lines = signatureFile.split('\n');
    if (lines.size() < 2)
        return {};
    QByteArray decoded = QByteArray::fromBase64(lines.at(1));
    if (!decoded.startsWith("ED"))
        return {};
    decoded[1] = 'd';
    lines[1] = decoded.toBase64();
    return lines.join('\n');
}

MinisignWitness::MinisignWitness(const QString& workFolder)
    : folder(workFolder)
    , program(QStandardPaths::findExecutable(QStringLiteral("minisign")))
{
}

bool MinisignWitness::makeKeyPair(const QString& name)
{
    return run({ QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-p"), publicKeyPath(name),
                 QStringLiteral("-s"), secretKeyPath(name) })
        == 0;
}

QString MinisignWitness::publicKeyPath(const QString& name) const
{
    return QDir(folder).filePath(name + QStringLiteral(".pub"));
}

QString MinisignWitness::secretKeyPath(const QString& name) const
{
    return QDir(folder).filePath(name + QStringLiteral(".key"));
}

QByteArray MinisignWitness::publicKeyFile(const QString& name) const
{
    return readFile(publicKeyPath(name));
}

QByteArray MinisignWitness::publicKeyLine(const QString& name) const
{
    for (const QByteArray& line : publicKeyFile(name).split('\n')) {
        if (line.startsWith("RW"))
            return line.trimmed();
    }
    return {};
}

QByteArray MinisignWitness::sign(const QByteArray& bytes, const QString& fileName, const QString& secretKey,
                                 const Signing& how)
{
    // A folder for each signature, so that the file keeps the name it is signed under.
    const QString path = QDir(newFolder()).filePath(fileName);
    if (!writeFile(path, bytes) || !signFile(path, secretKey, how))
        return {};
    return readFile(path + QStringLiteral(".minisig"));
}

bool MinisignWitness::signFile(const QString& path, const QString& secretKey, const Signing& how)
{
    QStringList arguments { QStringLiteral("-S"),
                            QStringLiteral("-s"),
                            secretKey,
                            QStringLiteral("-m"),
                            path,
                            QStringLiteral("-x"),
                            path + QStringLiteral(".minisig") };
    if (how.legacy)
        arguments << QStringLiteral("-l");
    QByteArray comment = how.trustedComment;
    if (comment.isEmpty() && how.timestamp >= 0) {
        comment = "timestamp:" + QByteArray::number(how.timestamp) + "\tfile:" + QFileInfo(path).fileName().toUtf8();
        if (!how.legacy)
            comment += "\thashed";
    }
    if (!comment.isEmpty())
        arguments << QStringLiteral("-t") << QString::fromUtf8(comment);
    return run(arguments) == 0;
}

bool MinisignWitness::verifies(const QString& publicKey, const QString& filePath, const QString& signaturePath,
                               QByteArray* printed)
{
    QStringList arguments = verifyArguments(publicKey, filePath, signaturePath);
    // Without -q it prints the trusted comment.
    if (printed)
        arguments.removeAll(QStringLiteral("-q"));
    const bool accepted = run(arguments) == 0;
    if (printed)
        *printed = output;
    return accepted;
}

bool MinisignWitness::verifiesBytes(const QString& publicKey, const QByteArray& file, const QByteArray& signature,
                                    QByteArray* printed)
{
    const QString path = QDir(newFolder()).filePath(QStringLiteral("file"));
    const QString signaturePath = path + QStringLiteral(".minisig");
    return writeFile(path, file) && writeFile(signaturePath, signature)
        && verifies(publicKey, path, signaturePath, printed);
}

QStringList MinisignWitness::verifyArguments(const QString& publicKey, const QString& filePath,
                                             const QString& signaturePath)
{
    return { QStringLiteral("-V"), QStringLiteral("-q"),
             QStringLiteral("-p"), publicKey,
             QStringLiteral("-m"), filePath,
             QStringLiteral("-x"), signaturePath };
}

QString MinisignWitness::newFolder()
{
    const QString name = QStringLiteral("witness-%1").arg(++made);
    QDir(folder).mkpath(name);
    return QDir(folder).filePath(name);
}

int MinisignWitness::run(const QStringList& arguments)
{
    output.clear();
    if (program.isEmpty()) {
        output = "the minisign tool is missing: scripts/install-deps installs it";
        return -1;
    }
    QProcess process;
    // A key with a password would be asked for here; no input makes that a failure, not a hang.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    const bool ended = process.waitForFinished(kRunLimitMs);
    output = process.readAll();
    if (!ended || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}
