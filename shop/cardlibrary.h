#pragma once

#include <QString>
#include <qwindowdefs.h>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <QLibrary>
#endif

#include <optional>

// The card payment library, loaded on first use from the one file it was given, and only when
// that name is a full path: never through a search of the working folder, PATH or the library
// path. A missing library or function is a value (false / nullopt), never a call through a null
// pointer.
class CardLibrary
{
public:
    static constexpr int kContextSize = 2048;

    explicit CardLibrary(const QString& fileName);
    ~CardLibrary();

    CardLibrary(const CardLibrary&) = delete;
    CardLibrary& operator=(const CardLibrary&) = delete;

    // Beside the wizard's own executable, and only there, whether or not a file lies there.
    static QString defaultFileName();
    static QString besideFileName(const QString& applicationDir);

    // Zeroes the buffer, calls first_method and forces a NUL into the buffer's last byte.
    bool prepareContext(WId window, const QByteArray& customerName, const QByteArray& phoneDigits,
                        const QByteArray& email, const QByteArray& productCode, char* contextBuffer);

    // cryptsend's result; nullopt when the library or the function cannot be had.
    std::optional<int> pay(WId window, const QByteArray& cardNumber, const QByteArray& expiry, const QByteArray& holder,
                           const QByteArray& cvc, char* piece1, char* piece3, char* piece2);

private:
    QFunctionPointer resolve(const char* symbol);

    QString fileName;
#ifdef Q_OS_WIN
    HMODULE module = nullptr;
#else
    QLibrary library;
#endif
};
