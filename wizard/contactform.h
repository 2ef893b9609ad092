#pragma once

#include <QString>

// A name is Latin or Cyrillic letters, full stops, spaces and hyphens, beginning and ending with a
// letter; both patterns are matched case-insensitively.
QString namePattern();
QString emailPattern();

QString errorFieldStyle();
QString goodFieldStyle();

// Every decimal digit of the text, in order ("+7 (912) 345-67-89" gives "79123456789").
QString decimalDigits(const QString& text);

// The text of a masked phone field before any digit is typed: only the mask's literals.
constexpr int kEmptyPhoneMaskLength = 8;
// Where the first digit goes in "+7 (999) 999-99-99".
constexpr int kFirstPhoneDigitPosition = 4;
