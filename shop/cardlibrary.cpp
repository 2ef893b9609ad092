#include "cardlibrary.h"

#include "cpcryptolib.h"
#include "secretwipe.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstring>

CardLibrary::CardLibrary(const QString& libraryFile)
    : fileName(libraryFile)
{
}

CardLibrary::~CardLibrary()
{
#ifdef Q_OS_WIN
    if (module)
        FreeLibrary(module);
#endif
}

QString CardLibrary::defaultFileName()
{
    return besideFileName(QCoreApplication::applicationDirPath());
}

QString CardLibrary::besideFileName(const QString& applicationDir)
{
    // The exact file: a missing library is a missing library, never a reason to look elsewhere.
#if defined(Q_OS_WIN)
    return applicationDir + QStringLiteral("/CPCryptoLib.dll");
#elif defined(Q_OS_MACOS)
    return applicationDir + QStringLiteral("/libCPCryptoLib.dylib");
#else
    return applicationDir + QStringLiteral("/libCPCryptoLib.so");
#endif
}

QFunctionPointer CardLibrary::resolve(const char* symbol)
{
    // A bare name would be looked for in the working folder, on PATH or on the library path, all
    // of which the user's own programs can write while the wizard runs elevated.
    if (!QFileInfo(fileName).isAbsolute())
        return nullptr;
#ifdef Q_OS_WIN
    if (!module) {
        // Its own folder and System32 for the DLLs it needs, nothing else.
        module = LoadLibraryExW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(fileName).utf16()), nullptr,
                                LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!module)
            return nullptr;
    }
    return reinterpret_cast<QFunctionPointer>(GetProcAddress(module, symbol));
#else
    if (library.fileName().isEmpty())
        library.setFileName(fileName);
    return library.resolve(symbol);
#endif
}

bool CardLibrary::prepareContext(WId window, const QByteArray& customerName, const QByteArray& phoneDigits,
                                 const QByteArray& email, const QByteArray& productCode, char* contextBuffer)
{
    std::memset(contextBuffer, 0, kContextSize);
    const auto firstMethod = reinterpret_cast<CpFirstMethod>(resolve("first_method"));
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
    const auto cryptSend = reinterpret_cast<CpCryptSend>(resolve("cryptsend"));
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
