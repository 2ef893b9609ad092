#pragma once

#include <QByteArray>
#include <QPair>
#include <QString>
#include <QVector>

using QueryParameters = QVector<QPair<QString, QString>>;

// A value's UTF-8 bytes as they go into a query. Only what would change the query's meaning or
// is not allowed in a URL is percent-encoded: space, "+", "&", "=", "#", "%", every byte that is
// not printable ASCII, and the printable characters RFC 3986 keeps out of a query ('"', "<", ">",
// "[", "\", "]", "^", "`", "{", "|", "}"; QUrl would rewrite most of them itself). Everything else
// ("(" and ")" in a product code, "/" in a page path, "@" in an e-mail) goes out as it stands, for
// a shop that checks the signature over the raw bytes.
QByteArray queryValueBytes(const QString& value);

// The address of a server as the build names it: "host", "host:port" or, to choose the scheme,
// "https://host". Without a scheme it is http.
QString serverUrl(const QString& host);

// base + "?" (or "&" when base already holds a query) + name=value pairs in the given order.
QString urlWithQuery(const QString& base, const QueryParameters& parameters);
