#include "cardentry.h"

#include "secretwipe.h"

#include <QLineEdit>

std::optional<int> payWithTypedCard(QLineEdit* numberField, QLineEdit* holderField, QLineEdit* cvcField,
                                    const CardPayment& pay)
{
    QString numberText = numberField->text();
    QString holderText = holderField->text();
    QString cvcText = cvcField->text();
    QByteArray number = numberText.toUtf8();
    QByteArray holder = holderText.toUtf8();
    QByteArray cvc = cvcText.toUtf8();

    const std::optional<int> result = pay(number, holder, cvc);

    // Unlike clear(), setText() also drops the undo history, which holds every typed character. It
    // leaves the caret after a mask's blanks, where nothing more could be typed.
    for (QLineEdit* field : { numberField, holderField, cvcField }) {
        field->setText(QString());
        field->setCursorPosition(0);
    }
    // A text without an input mask shared the field's own buffer; the field has let it go, so
    // wiping the copy here wipes that buffer too.
    for (QString* text : { &numberText, &holderText, &cvcText })
        wipe(*text);
    for (QByteArray* bytes : { &number, &holder, &cvc })
        wipe(*bytes);
    return result;
}
