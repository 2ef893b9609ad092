#include "contactform.h"

QString namePattern()
{
    return QStringLiteral("\\b[А-ЯA-Zё. \\-]{1,100}\\b");
}

QString emailPattern()
{
    return QStringLiteral("\\b[A-Z0-9._%+-]+@[A-Z0-9.-]+\\.[A-Z]{2,6}\\b");
}

QString errorFieldStyle()
{
    return QStringLiteral("border: 2px solid #f19c97; background-color: rgb(255, 255, 255);");
}

QString goodFieldStyle()
{
    return QStringLiteral("border: 2px solid #cbcbcb; background-color: rgb(255, 255, 255);");
}

QString decimalDigits(const QString& text)
{
    QString digits;
    for (const QChar character : text) {
        if (character.isDigit())
            digits += character;
    }
    return digits;
}
