#pragma once

#include <QByteArray>

#include <functional>
#include <optional>

class QLineEdit;

// Pays with the card as typed: pay() gets the number, holder and CVC as UTF-8 once. When it has
// returned, however it went, the three fields are empty and have no undo history, and every copy
// of their texts made here has been wiped. The buyer types the card again for another attempt.
using CardPayment
    = std::function<std::optional<int>(const QByteArray& number, const QByteArray& holder, const QByteArray& cvc)>;
std::optional<int> payWithTypedCard(QLineEdit* numberField, QLineEdit* holderField, QLineEdit* cvcField,
                                    const CardPayment& pay);
