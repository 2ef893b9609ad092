#include "startup.h"

#include <QApplication>
#include <QFont>
#include <QTranslator>

#include <cstdio>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

void installFontFallback()
{
    // PT Sans covers Cyrillic and is about as wide as Segoe UI, so the form's fixed-size labels
    // and check boxes still hold their texts.
    QFont::insertSubstitution(QStringLiteral("Segoe UI"), QStringLiteral("PT Sans"));
#ifndef Q_OS_WIN
    // Windows gives every widget without a font of its own Segoe UI 9 pt; do the same here.
    QApplication::setFont(QFont(QStringLiteral("Segoe UI"), 9));
#endif
}

void installQtTranslationAndFonts(QApplication& application, QTranslator& translator)
{
    // The translation is built into the program (app/CMakeLists.txt), so a Windows program needs
    // no translations folder beside it.
    Q_INIT_RESOURCE(qttranslations);
    translator.load(QStringLiteral(":/translations/qtbase_ru.qm"));
    application.installTranslator(&translator);
    installFontFallback();
}

void reportStartFailure(const QString& detail)
{
    std::fprintf(stderr, "zavix-installer: %s\n", detail.toLocal8Bit().constData());
#ifdef Q_OS_WIN
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error && error != INVALID_HANDLE_VALUE)
        return;
    const QString text = QStringLiteral("Мастер установки не может запуститься.\n\n") + detail;
    MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(text.utf16()), L"ZAVIX", MB_OK | MB_ICONERROR);
#endif
}
