// The minisign signature file and public key parsers: any bytes must parse without a fault, what
// parses has exactly the field sizes of the format and spells its base64 exactly as it is
// written back, and nothing made up verifies with the demo key.

#include "fuzzcheck.h"
#include "installersignature.h"

#include <QByteArray>
#include <QList>

#include <cstddef>
#include <cstdint>

namespace {

// Lines as the parsers read them: split at "\n", one trailing "\r" dropped.
QList<QByteArray> lines(const QByteArray& text)
{
    QList<QByteArray> result = text.split('\n');
    for (QByteArray& line : result) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    return result;
}

void checkSignature(const QByteArray& text, const InstallerPublicKey& demoKey)
{
    const InstallerSignature signature = InstallerSignature::parse(text);
    if (!signature.isValid()) {
        FUZZ_CHECK(!signature.error.isEmpty(), text);
        return;
    }
    FUZZ_CHECK(text.size() <= InstallerSignature::kMaxFileSize, text);
    FUZZ_CHECK(signature.keyId.size() == 8, text);
    FUZZ_CHECK(signature.signature.size() == 64, text);
    FUZZ_CHECK(signature.globalSignature.size() == 64, text);
    FUZZ_CHECK(!signature.trustedComment.contains('\n') && !signature.trustedComment.contains('\0'), text);

    // Strict base64: the lines are exactly the canonical spelling of the decoded bytes.
    // Only the prehashed form parses.
    const QByteArray signatureLine = QByteArray("ED" + signature.keyId + signature.signature).toBase64();
    const QByteArray globalLine = signature.globalSignature.toBase64();
    const QList<QByteArray> textLines = lines(text);
    FUZZ_CHECK(textLines.size() >= 4, text);
    FUZZ_CHECK(textLines.at(1) == signatureLine, text);
    FUZZ_CHECK(textLines.at(2) == "trusted comment: " + signature.trustedComment, text);
    FUZZ_CHECK(textLines.at(3) == globalLine, text);

    // Written back as minisign writes it, the file parses to the same fields.
    const QByteArray rewritten = textLines.at(0) + '\n' + signatureLine
        + "\ntrusted comment: " + signature.trustedComment + '\n' + globalLine + '\n';
    const InstallerSignature again = InstallerSignature::parse(rewritten);
    FUZZ_CHECK(again.isValid() && again.keyId == signature.keyId && again.signature == signature.signature
                   && again.trustedComment == signature.trustedComment
                   && again.globalSignature == signature.globalSignature,
               text);

    // Whatever file name the comment gives is the one expected, so only the signatures stand in
    // the way; nobody holding the demo key signed this text or the bytes checked here (the seeds
    // sign other bytes).
    InstallerVerifier verifier(demoKey, signature, signedFileName(signature.trustedComment), SigningTimeFloor {});
    FUZZ_CHECK(!verifier.finish().ok, text);
    verifier.addData(text.constData(), text.size());
    FUZZ_CHECK(!verifier.finish().ok, text);
    verifier.reset();
    FUZZ_CHECK(!verifier.finish().ok, text);
}

void checkPublicKey(const QByteArray& text)
{
    const InstallerPublicKey key = InstallerPublicKey::parse(text);
    if (!key.isValid()) {
        FUZZ_CHECK(!key.error.isEmpty(), text);
        return;
    }
    FUZZ_CHECK(key.keyId.size() == 8 && key.key.size() == 32, text);
    const QList<QByteArray> keyLines = lines(text.trimmed());
    FUZZ_CHECK(keyLines.last() == QByteArray("Ed" + key.keyId + key.key).toBase64(), text);
    // The id as minisign prints it: the little-endian number in hex.
    QByteArray number;
    for (int i = key.keyId.size() - 1; i >= 0; --i)
        number += key.keyId.at(i);
    FUZZ_CHECK(QByteArray::fromHex(keyIdText(key.keyId).rightJustified(16, QLatin1Char('0')).toLatin1()) == number,
               text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const InstallerPublicKey demoKey = InstallerPublicKey::parse(ZAVIX_DEMO_INSTALLER_PUBLIC_KEY);
    if (!demoKey.isValid())
        fuzzFailure("the demo key does not parse", demoKey.error.toUtf8());
    const QByteArray text(reinterpret_cast<const char*>(data), int(size));
    checkSignature(text, demoKey);
    checkPublicKey(text);
    return 0;
}
