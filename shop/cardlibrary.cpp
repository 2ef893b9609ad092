#include "cardlibrary.h"

#include "cpcryptolib.h"
#include "secretwipe.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstring>

CardLibrary::CardLibrary(const QString& fileName)
    : library(fileName)
{
}

QString CardLibrary::defaultFileName()
{
    // QLibrary would add the platform's prefix and suffix itself; naming the exact file makes the
    // copy beside the executable win over any other on the search path.
#if defined(Q_OS_WIN)
    const QString besideName = QStringLiteral("/CPCryptoLib.dll");
#elif defined(Q_OS_MACOS)
    const QString besideName = QStringLiteral("/libCPCryptoLib.dylib");
#else
    const QString besideName = QStringLiteral("/libCPCryptoLib.so");
#endif
    const QString beside = QCoreApplication::applicationDirPath() + besideName;
    return QFileInfo::exists(beside) ? beside : QStringLiteral("CPCryptoLib");
}

bool CardLibrary::prepareContext(WId window, const QByteArray& customerName, const QByteArray& phoneDigits,
                                 const QByteArray& email, const QByteArray& productCode, char* contextBuffer)
{
    std::memset(contextBuffer, 0, kContextSize);
    const auto firstMethod = reinterpret_cast<CpFirstMethod>(library.resolve("first_method"));
    if (!firstMethod)
        return false;
    // The library takes modifiable texts, so it gets copies of its own.
    QByteArray name = customerName;
    QByteArray phone = phoneDigits;
    QByteArray mail = email;
    QByteArray product = productCode;
    firstMethod(static_cast<CpWindowHandle>(window), name.data(), phone.data(), mail.data(), product.data(),
                contextBuffer, kContextSize);
    // A library that fills the whole buffer must not send the split past its end.
    contextBuffer[kContextSize - 1] = '\0';
    return true;
}

std::optional<int> CardLibrary::pay(WId window, const QByteArray& cardNumber, const QByteArray& expiry,
                                    const QByteArray& holder, const QByteArray& cvc, char* piece1, char* piece3,
                                    char* piece2)
{
    const auto cryptSend = reinterpret_cast<CpCryptSend>(library.resolve("cryptsend"));
    if (!cryptSend)
        return std::nullopt;
    // The library takes modifiable texts, so it gets copies of its own (data() detaches them).
    QByteArray number = cardNumber;
    QByteArray expiryText = expiry;
    QByteArray holderText = holder;
    QByteArray code = cvc;
    const int result = cryptSend(static_cast<CpWindowHandle>(window), number.data(), expiryText.data(),
                                 holderText.data(), code.data(), piece1, piece3, piece2);
    // No copy of the card outlives the payment in freed memory.
    for (QByteArray* copy : { &number, &expiryText, &holderText, &code })
        wipe(*copy);
    return result;
}
