#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// How the witness signs.
struct MinisignSigning
{
    bool legacy = false; // the file itself signed (-l), not its hash
    // The trusted comment as a whole; empty: minisign's own form, "timestamp:T\tfile:NAME"
    // (and "\thashed" for the prehashed form), with T the timestamp below when it is >= 0.
    QByteArray trustedComment;
    qint64 timestamp = -1;
};

// The minisign tool as an independent witness for the installer's signatures: the tests and the
// bench make their keys and signatures with it and ask it whether a signature holds, so the
// wizard's parser and verifier are never checked against themselves. Keys and signed files go
// into a folder the caller owns.
class MinisignWitness
{
public:
    using Signing = MinisignSigning;

    explicit MinisignWitness(const QString& folder);

    // False when the tool is not installed (scripts/install-deps installs it).
    bool found() const { return !program.isEmpty(); }
    QString programPath() const { return program; }
    // What the last run that failed printed.
    QByteArray lastOutput() const { return output; }

    // <name>.pub and <name>.key in the folder, the secret key without a password.
    bool makeKeyPair(const QString& name);
    QString publicKeyPath(const QString& name) const;
    QString secretKeyPath(const QString& name) const;
    QByteArray publicKeyLine(const QString& name) const; // the "RW..." line
    QByteArray publicKeyFile(const QString& name) const;

    // The signature file minisign writes for bytes saved under fileName; empty on failure.
    QByteArray sign(const QByteArray& bytes, const QString& fileName, const QString& secretKeyPath,
                    const Signing& how = {});
    // Writes <path>.minisig beside the file.
    bool signFile(const QString& path, const QString& secretKeyPath, const Signing& how = {});

    // Whether `minisign -V` accepts the signature over the file; printed receives what it said
    // (the trusted comment among it).
    bool verifies(const QString& publicKeyPath, const QString& filePath, const QString& signaturePath,
                  QByteArray* printed = nullptr);
    bool verifiesBytes(const QString& publicKeyPath, const QByteArray& file, const QByteArray& signature,
                       QByteArray* printed = nullptr);
    // The BLAKE2b-512 digest that minisign's prehashed form signs, as coreutils' b2sum computes it;
    // empty when b2sum cannot be run.
    static QByteArray prehash(const QByteArray& file);
    // A prehashed signature file with its algorithm bytes turned to the legacy form's ("Ed"): a
    // valid legacy signature of the signed file's digest, since nothing signs those bytes.
    static QByteArray relabelledLegacy(const QByteArray& signatureFile);
    // The arguments of that check, quiet, for a caller that times the run itself.
    static QStringList verifyArguments(const QString& publicKeyPath, const QString& filePath,
                                       const QString& signaturePath);

private:
    QString newFolder();
    int run(const QStringList& arguments);

    QString folder;
    QString program;
    QByteArray output;
    int made = 0;
};
