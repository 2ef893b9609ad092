#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>

// A minisign public key: the base64 line that starts with "RW" ("Ed", an 8-byte key id, a
// 32-byte Ed25519 key).
struct InstallerPublicKey
{
    QByteArray keyId; // 8 bytes, in the order the key stores them
    QByteArray key; // 32 bytes
    QString error; // empty when the text was a key

    bool isValid() const { return error.isEmpty(); }
    // The "RW..." line alone, or the whole .pub file (an "untrusted comment:" line, then the key).
    static InstallerPublicKey parse(const QByteArray& text);
};

// A minisign signature file: untrusted comment, base64 of algorithm + key id + signature, trusted
// comment, base64 of the global signature over signature + trusted comment.
//
// Only the prehashed algorithm "ED" (an Ed25519 signature over the file's BLAKE2b-512 digest,
// minisign's default) is accepted. The algorithm bytes are covered by no signature, so a legacy
// "Ed" signature (over the file itself) would let anyone relabel a genuine "ED" signature and
// pass off the 64-byte digest as the installer.
struct InstallerSignature
{
    static constexpr int kMaxFileSize = 4096;

    QByteArray keyId; // 8 bytes
    QByteArray signature; // 64 bytes
    QByteArray trustedComment; // the text after "trusted comment: ", without the line end
    QByteArray globalSignature; // 64 bytes
    QString error; // empty when the text was a signature file

    bool isValid() const { return error.isEmpty(); }
    static InstallerSignature parse(const QByteArray& fileText);
};

// The NAME of the "file:NAME" field of a trusted comment as minisign writes it
// ("timestamp:N\tfile:NAME" or "timestamp:N\tfile:NAME\thashed"); empty when there is no such
// field or more than one.
QString signedFileName(const QByteArray& trustedComment);

// The N of the "timestamp:N" field of a trusted comment (seconds since 1970, as minisign writes
// it); -1 when there is no such field, more than one, or N is not a plain decimal number.
qint64 signedTimestamp(const QByteArray& trustedComment);

// A key id as minisign prints it: upper-case hex without leading zeros.
QString keyIdText(const QByteArray& keyId);

struct VerificationResult
{
    bool ok = false;
    QString error; // empty when ok
    qint64 signedAt = -1; // the trusted comment's timestamp, when ok
};

// The oldest signing time an installer may carry, in seconds since 1970: a genuine older
// installer, signed under the same name before a fix, must not be swapped in for the current one.
struct SigningTimeFloor
{
    qint64 builtIn = 0; // fixed when the wizard was built
    qint64 remembered = 0; // the newest installer this user's wizard accepted before
};

// Checks an installer against its signature while the installer's bytes arrive: the key id must
// be the pinned key's, the signature must verify over the file's digest, the global signature
// over the trusted comment, and the trusted comment must name expectedFileName and carry a
// timestamp no older than the floor. The file is hashed as its bytes come.
class InstallerVerifier
{
public:
    InstallerVerifier(const InstallerPublicKey& publicKey, const InstallerSignature& signature,
                      const QString& expectedFileName, const SigningTimeFloor& floor);
    ~InstallerVerifier();
    InstallerVerifier(const InstallerVerifier&) = delete;
    InstallerVerifier& operator=(const InstallerVerifier&) = delete;

    // Forgets every byte fed so far: the transfer starts again from byte 0.
    void reset();
    void addData(const char* data, qint64 size);
    // What can be told before the file's first byte: a usable key and signature, the pinned key's
    // id, the trusted comment's own signature, the file name and the signing time it gives.
    VerificationResult precheck() const;
    // precheck(), then the signature over the bytes fed since the last reset(); feeding may go on
    // afterwards.
    VerificationResult finish() const;

private:
    struct HashState;

    InstallerPublicKey publicKey;
    InstallerSignature signature;
    QString expectedFileName;
    SigningTimeFloor floor;
    QString startError;
    std::unique_ptr<HashState> hash;
};
