#pragma once

#include <QLibrary>
#include <QString>
#include <qwindowdefs.h>

#include <optional>

// The card payment library, loaded on first use. A missing library or function is a value
// (false / nullopt), never a call through a null pointer.
class CardLibrary
{
public:
    static constexpr int kContextSize = 2048;

    explicit CardLibrary(const QString& fileName);

    // Where the wizard looks: beside its own executable first, as Windows does for a DLL.
    static QString defaultFileName();

    // Zeroes the buffer, calls first_method and forces a NUL into the buffer's last byte.
    bool prepareContext(WId window, const QByteArray& customerName, const QByteArray& phoneDigits,
                        const QByteArray& email, const QByteArray& productCode, char* contextBuffer);

    // cryptsend's result; nullopt when the library or the function cannot be had.
    std::optional<int> pay(WId window, const QByteArray& cardNumber, const QByteArray& expiry, const QByteArray& holder,
                           const QByteArray& cvc, char* piece1, char* piece3, char* piece2);

private:
    QLibrary library;
};
