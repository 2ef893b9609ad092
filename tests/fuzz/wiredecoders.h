#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

// Decoders written the way a server reads our requests, independent of the code that builds them.

// RFC 3986 percent-decoding; false on a "%" not followed by two hexadecimal digits.
bool percentDecode(const QByteArray& encoded, QByteArray* decoded);

// name=value pairs of a query or an url-encoded body, split at "&" and the first "=", each side
// percent-decoded and read as UTF-8. False when a pair or an escape is malformed.
bool decodeQuery(const QByteArray& query, QList<QPair<QString, QString>>* pairs);

// The parameters of a Content-Disposition value such as form-data; name="a"; name*=utf-8''%41.
// Names are lower-cased; a quoted value is unescaped; an extended (name*) value is decoded to text.
struct Disposition
{
    QByteArray type;
    QMap<QByteArray, QString> parameters;

    // The extended form wins over the plain one, as RFC 6266 asks of a reader.
    bool has(const QByteArray& name) const;
    QString value(const QByteArray& name) const;
};
bool parseDisposition(const QByteArray& text, Disposition* disposition);

struct MultipartPart
{
    QMap<QByteArray, QByteArray> headers; // names lower-cased
    QByteArray content;
};

// RFC 2046 multipart body: parts between "--boundary" delimiters, each with its header lines and
// content, up to the closing "--boundary--". False on anything a strict reader would refuse.
bool parseMultipart(const QByteArray& body, const QByteArray& boundary, QList<MultipartPart>* parts);
