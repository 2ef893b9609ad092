#pragma once

#include "edition.h"

#include <QString>

// The style sheets name "Segoe UI", which exists only on Windows. Elsewhere Qt falls back to
// Open Sans, which covers Cyrillic; where Segoe UI is installed it still wins. Call before any
// widget is built.
void installFontFallback();

// The main window's title: the product display name of the edition's profile.
QString installerWindowTitle(const Edition& edition);
