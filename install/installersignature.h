#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>

class QFileDevice;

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
struct InstallerSignature
{
    // "ED" signs the BLAKE2b-512 hash of the file (minisign's default), "Ed" the file itself.
    enum class Form { Prehashed, Legacy };

    static constexpr int kMaxFileSize = 4096;

    Form form = Form::Prehashed;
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

// A key id as minisign prints it: upper-case hex without leading zeros.
QString keyIdText(const QByteArray& keyId);

struct VerificationResult
{
    bool ok = false;
    QString error; // empty when ok
};

// Checks an installer against its signature while the installer's bytes arrive: the key id must
// be the pinned key's, the signature must verify over the file, the global signature over the
// trusted comment, and the trusted comment must name expectedFileName.
//
// The prehashed form is hashed as the bytes come, so finish() needs nothing more. The legacy form
// signs the whole file, and Ed25519 cannot check that in pieces: finish() then maps the written
// file (open for reading) rather than copying it into memory, and addData() does nothing.
class InstallerVerifier
{
public:
    InstallerVerifier(const InstallerPublicKey& publicKey, const InstallerSignature& signature,
                      const QString& expectedFileName);
    ~InstallerVerifier();
    InstallerVerifier(const InstallerVerifier&) = delete;
    InstallerVerifier& operator=(const InstallerVerifier&) = delete;

    // Forgets every byte fed so far: the transfer starts again from byte 0.
    void reset();
    void addData(const char* data, qint64 size);
    // True for the legacy form, whose finish() needs the written file.
    bool needsWrittenFile() const;
    // What can be told before the file's first byte: a usable key and signature, the pinned key's
    // id, the trusted comment's own signature and the file name it gives.
    VerificationResult precheck() const;
    // precheck(), then the signature over the bytes fed since the last reset(); feeding may go on
    // afterwards. writtenFile is read only for the legacy form.
    VerificationResult finish(QFileDevice* writtenFile = nullptr) const;

private:
    struct HashState;

    InstallerPublicKey publicKey;
    InstallerSignature signature;
    QString expectedFileName;
    QString startError;
    std::unique_ptr<HashState> hash;
};
