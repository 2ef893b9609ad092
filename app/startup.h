#pragma once

class QApplication;
class QString;
class QTranslator;

// The style sheets name "Segoe UI", which exists only on Windows. Elsewhere Qt falls back to
// PT Sans, which covers Cyrillic, and the application's default font becomes Segoe UI 9 pt as on
// Windows; where Segoe UI is installed it still wins. Call after the application object exists
// and before any widget is built.
void installFontFallback();

// Qt's own texts in Russian (the standard buttons of the message boxes): loads Qt's Russian
// translation, built into the program, into the caller's translator, which must outlive the
// application's use of it, and installs it whatever the load gave; then the font fallback above.
void installQtTranslationAndFonts(QApplication& application, QTranslator& translator);

// Tells why the wizard cannot start, before any application object exists: on the standard error,
// and on Windows, where a program started from Explorer has none, in a message box as well.
void reportStartFailure(const QString& detail);
