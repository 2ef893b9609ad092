#pragma once

#include <QPair>
#include <QString>
#include <QVector>

using QueryParameters = QVector<QPair<QString, QString>>;

// base + "?" (or "&" when base already holds a query) + name=value pairs in the given order,
// every value percent-encoded as UTF-8 so that "+", "&", "#" and spaces reach the server intact.
QString urlWithQuery(const QString& base, const QueryParameters& parameters);
