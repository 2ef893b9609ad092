#include "installersignature.h"

#include <QList>

#include <sodium.h>

#include <algorithm>

namespace {

constexpr int kKeyIdSize = 8;
constexpr int kAlgorithmSize = 2;
const QByteArray kUntrustedPrefix = QByteArrayLiteral("untrusted comment: ");
const QByteArray kTrustedPrefix = QByteArrayLiteral("trusted comment: ");

// sodium_init() may be called from any thread and more than once; one call is enough.
bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Strict base64: standard alphabet, exact padding, no spaces, no stray bits, exactly size bytes.
// libsodium 1.0.18 reads bytes above 0x7F as base64 digits, so the text must also be the
// canonical spelling of what it decodes to.
bool decodeBase64(const QByteArray& text, int size, QByteArray* bytes)
{
    if (!sodiumReady())
        return false;
    bytes->resize(size);
    size_t length = 0;
    const bool decoded
        = sodium_base642bin(reinterpret_cast<unsigned char*>(bytes->data()), size_t(size), text.constData(),
                            size_t(text.size()), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL)
        == 0;
    return decoded && length == size_t(size) && bytes->toBase64() == text;
}

// Lines split at "\n", each without one trailing "\r".
QList<QByteArray> lines(const QByteArray& text)
{
    QList<QByteArray> result = text.split('\n');
    for (QByteArray& line : result) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    return result;
}

const unsigned char* bytes(const QByteArray& array)
{
    return reinterpret_cast<const unsigned char*>(array.constData());
}

VerificationResult failure(const QString& error)
{
    return { false, error };
}

} // namespace

InstallerPublicKey InstallerPublicKey::parse(const QByteArray& text)
{
    InstallerPublicKey result;
    QList<QByteArray> keyLines = lines(text.trimmed());
    if (keyLines.size() == 2 && keyLines.first().startsWith("untrusted comment:"))
        keyLines.removeFirst();
    if (keyLines.size() != 1) {
        result.error = QStringLiteral("a public key is one base64 line");
        return result;
    }
    QByteArray decoded;
    if (!decodeBase64(keyLines.first(), kAlgorithmSize + kKeyIdSize + crypto_sign_PUBLICKEYBYTES, &decoded)) {
        result.error = QStringLiteral("the public key is not 42 bytes of strict base64");
        return result;
    }
    if (!decoded.startsWith("Ed")) {
        result.error = QStringLiteral("the public key is not an Ed25519 key");
        return result;
    }
    result.keyId = decoded.mid(kAlgorithmSize, kKeyIdSize);
    result.key = decoded.mid(kAlgorithmSize + kKeyIdSize);
    return result;
}

InstallerSignature InstallerSignature::parse(const QByteArray& fileText)
{
    InstallerSignature result;
    if (fileText.isEmpty()) {
        result.error = QStringLiteral("the signature file is empty");
        return result;
    }
    if (fileText.size() > kMaxFileSize) {
        result.error = QStringLiteral("the signature file is larger than 4 KiB");
        return result;
    }
    if (fileText.contains('\0')) {
        result.error = QStringLiteral("the signature file holds a NUL byte");
        return result;
    }
    QList<QByteArray> fileLines = lines(fileText);
    // The last line may end with a line break.
    if (fileLines.size() == 5 && fileLines.last().isEmpty())
        fileLines.removeLast();
    if (fileLines.size() != 4) {
        result.error = QStringLiteral("a signature file has four lines");
        return result;
    }
    if (!fileLines.at(0).startsWith(kUntrustedPrefix)) {
        result.error = QStringLiteral("the first line is not an untrusted comment");
        return result;
    }
    QByteArray decoded;
    if (!decodeBase64(fileLines.at(1), kAlgorithmSize + kKeyIdSize + crypto_sign_BYTES, &decoded)) {
        result.error = QStringLiteral("the signature is not 74 bytes of strict base64");
        return result;
    }
    const QByteArray algorithm = decoded.left(kAlgorithmSize);
    if (algorithm == "Ed") {
        result.error = QStringLiteral("a legacy (\"Ed\") signature is refused: its algorithm bytes are signed by "
                                      "nothing, so it could be a relabelled prehashed signature");
        return result;
    }
    if (algorithm != "ED") {
        result.error = QStringLiteral("unknown signature algorithm");
        return result;
    }
    if (!fileLines.at(2).startsWith(kTrustedPrefix)) {
        result.error = QStringLiteral("the third line is not a trusted comment");
        return result;
    }
    // A line end is "\n" or "\r\n"; a carriage return left in the comment would read as another
    // comment once the file's line ends are spelt the other way.
    if (fileLines.at(2).contains('\r')) {
        result.error = QStringLiteral("the trusted comment holds a carriage return");
        return result;
    }
    QByteArray global;
    if (!decodeBase64(fileLines.at(3), crypto_sign_BYTES, &global)) {
        result.error = QStringLiteral("the global signature is not 64 bytes of strict base64");
        return result;
    }
    result.keyId = decoded.mid(kAlgorithmSize, kKeyIdSize);
    result.signature = decoded.mid(kAlgorithmSize + kKeyIdSize);
    result.trustedComment = fileLines.at(2).mid(kTrustedPrefix.size());
    result.globalSignature = global;
    return result;
}

QString signedFileName(const QByteArray& trustedComment)
{
    QByteArray name;
    int found = 0;
    for (const QByteArray& field : trustedComment.split('\t')) {
        if (field.startsWith("file:")) {
            name = field.mid(int(qstrlen("file:")));
            ++found;
        }
    }
    return found == 1 ? QString::fromUtf8(name) : QString();
}

qint64 signedTimestamp(const QByteArray& trustedComment)
{
    QByteArray digits;
    int found = 0;
    for (const QByteArray& field : trustedComment.split('\t')) {
        if (field.startsWith("timestamp:")) {
            digits = field.mid(int(qstrlen("timestamp:")));
            ++found;
        }
    }
    // Up to 18 digits always fit a qint64; no sign, space or other spelling of a number.
    if (found != 1 || digits.isEmpty() || digits.size() > 18
        || !std::all_of(digits.cbegin(), digits.cend(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    return digits.toLongLong();
}

QString keyIdText(const QByteArray& keyId)
{
    // minisign stores the id little-endian and prints it as a number, without leading zeros.
    QByteArray reversed(keyId.size(), '\0');
    std::copy(keyId.crbegin(), keyId.crend(), reversed.begin());
    const QByteArray hex = reversed.toHex().toUpper();
    int start = 0;
    while (start < hex.size() - 1 && hex.at(start) == '0')
        ++start;
    return QString::fromLatin1(hex.mid(start));
}

struct InstallerVerifier::HashState
{
    crypto_generichash_state state;
};

InstallerVerifier::InstallerVerifier(const InstallerPublicKey& publicKey, const InstallerSignature& signature,
                                     const QString& expectedFileName, const SigningTimeFloor& floor)
    : publicKey(publicKey)
    , signature(signature)
    , expectedFileName(expectedFileName)
    , floor(floor)
    , hash(std::make_unique<HashState>())
{
    if (!sodiumReady())
        startError = QStringLiteral("the signature library cannot start");
    else if (!publicKey.isValid())
        startError = QStringLiteral("the pinned key is not valid: ") + publicKey.error;
    else if (!signature.isValid())
        startError = QStringLiteral("the signature file is not valid: ") + signature.error;
    reset();
}

InstallerVerifier::~InstallerVerifier() = default;

void InstallerVerifier::reset()
{
    if (startError.isEmpty())
        crypto_generichash_init(&hash->state, nullptr, 0, crypto_generichash_BYTES_MAX);
}

void InstallerVerifier::addData(const char* data, qint64 size)
{
    if (!startError.isEmpty() || size <= 0)
        return;
    crypto_generichash_update(&hash->state, reinterpret_cast<const unsigned char*>(data),
                              static_cast<unsigned long long>(size));
}

VerificationResult InstallerVerifier::precheck() const
{
    if (!startError.isEmpty())
        return failure(startError);
    if (signature.keyId != publicKey.keyId) {
        return failure(QStringLiteral("signed with key ") + keyIdText(signature.keyId) + QStringLiteral(", not with ")
                       + keyIdText(publicKey.keyId));
    }

    const QByteArray globalMessage = signature.signature + signature.trustedComment;
    if (crypto_sign_verify_detached(bytes(signature.globalSignature), bytes(globalMessage),
                                    static_cast<unsigned long long>(globalMessage.size()), bytes(publicKey.key))
        != 0) {
        return failure(QStringLiteral("the trusted comment's signature does not verify"));
    }

    const QString signedName = signedFileName(signature.trustedComment);
    if (signedName.isEmpty())
        return failure(QStringLiteral("the trusted comment names no file"));
    if (signedName != expectedFileName) {
        return failure(QStringLiteral("the signature is for ") + signedName + QStringLiteral(", not for ")
                       + expectedFileName);
    }

    // Every installer is signed under the same name; only its signing time tells an old one.
    const qint64 signedAt = signedTimestamp(signature.trustedComment);
    if (signedAt < 0)
        return failure(QStringLiteral("the trusted comment gives no signing time"));
    if (signedAt < floor.builtIn) {
        return failure(QStringLiteral("signed at %1, before %2, the oldest signing time this wizard accepts")
                           .arg(signedAt)
                           .arg(floor.builtIn));
    }
    if (signedAt < floor.remembered) {
        return failure(QStringLiteral("signed at %1, before %2, the newest installer accepted here before")
                           .arg(signedAt)
                           .arg(floor.remembered));
    }
    return { true, {}, signedAt };
}

VerificationResult InstallerVerifier::finish() const
{
    const VerificationResult before = precheck();
    if (!before.ok)
        return before;

    // Finished on a copy, so that more bytes may still be fed.
    HashState copy = *hash;
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&copy.state, digest, sizeof digest);
    if (crypto_sign_verify_detached(bytes(signature.signature), digest, sizeof digest, bytes(publicKey.key)) != 0)
        return failure(QStringLiteral("the signature does not match the file"));
    return before;
}
