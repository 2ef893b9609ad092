#pragma once

#include "edition.h"

#include <QString>

// The style sheets name "Segoe UI", which exists only on Windows. Elsewhere Qt falls back to
// PT Sans, which covers Cyrillic, and the application's default font becomes Segoe UI 9 pt as on
// Windows; where Segoe UI is installed it still wins. Call after the application object exists
// and before any widget is built.
void installFontFallback();

// The main window's title: the product display name of the edition's profile.
QString installerWindowTitle(const Edition& edition);
