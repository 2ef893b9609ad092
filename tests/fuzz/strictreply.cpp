#include "strictreply.h"

#include <QList>

#include <cctype>
#include <cstring>

namespace {

bool isTokenChar(char c)
{
    const auto code = static_cast<unsigned char>(c);
    if (code <= 0x20 || code >= 0x7F)
        return false;
    return std::strchr("()<>@,;:\\\"/[]?={}", c) == nullptr;
}

bool isFieldValueChar(char c)
{
    const auto code = static_cast<unsigned char>(c);
    return c == '\t' || (code >= 0x20 && code < 0x7F);
}

bool allDigits(const QByteArray& text, int maxLength)
{
    if (text.isEmpty() || text.size() > maxLength)
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

bool decodeChunked(const QByteArray& encoded, QByteArray* body)
{
    int position = 0;
    body->clear();
    for (;;) {
        const int lineEnd = encoded.indexOf("\r\n", position);
        if (lineEnd < 0)
            return false;
        const QByteArray sizeText = encoded.mid(position, lineEnd - position);
        if (sizeText.isEmpty() || sizeText.size() > 6)
            return false;
        bool ok = false;
        const int size = sizeText.toInt(&ok, 16);
        for (const char c : sizeText) {
            if (!isxdigit(static_cast<unsigned char>(c)))
                return false;
        }
        if (!ok)
            return false;
        position = lineEnd + 2;
        if (size == 0)
            return encoded.mid(position) == "\r\n"; // no trailers, nothing after the last chunk
        if (encoded.size() - position < size + 2 || encoded.mid(position + size, 2) != "\r\n")
            return false;
        *body += encoded.mid(position, size);
        position += size + 2;
    }
}

} // namespace

bool parseStrictReply(const QByteArray& bytes, StrictReply* reply)
{
    const int headerEnd = bytes.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return false;
    QList<QByteArray> lines = bytes.left(headerEnd).split('\n');
    // Cut at "\n": every line but the last must end with the "\r" of its CRLF.
    for (int i = 0; i + 1 < lines.size(); ++i) {
        if (!lines.at(i).endsWith('\r'))
            return false;
        lines[i].chop(1);
    }
    const QByteArray statusLine = lines.first();
    if (statusLine.size() < 13 || !(statusLine.startsWith("HTTP/1.1 ") || statusLine.startsWith("HTTP/1.0 "))
        || statusLine.at(12) != ' ' || !allDigits(statusLine.mid(9, 3), 3))
        return false;
    for (const char c : statusLine.mid(13)) {
        if (!isFieldValueChar(c))
            return false;
    }
    const bool http10 = statusLine.startsWith("HTTP/1.0");
    reply->status = statusLine.mid(9, 3).toInt();
    if (reply->status < 200 || reply->status > 599 || (reply->status >= 300 && reply->status < 400)
        || reply->status == 204 || reply->status == 205)
        return false;
    // Qt limits the number of header fields; stay well below any such limit.
    if (lines.size() > 40)
        return false;

    QByteArray contentLength;
    bool chunked = false;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines.at(i);
        const int colon = line.indexOf(':');
        if (colon <= 0)
            return false;
        const QByteArray name = line.left(colon).toLower();
        for (const char c : name) {
            if (!isTokenChar(c))
                return false;
        }
        const QByteArray value = line.mid(colon + 1).trimmed();
        for (const char c : value) {
            if (!isFieldValueChar(c))
                return false;
        }
        if (name == "content-length") {
            if (!contentLength.isEmpty() || !allDigits(value, 9))
                return false;
            contentLength = value;
        } else if (name == "transfer-encoding") {
            if (chunked || value.toLower() != "chunked" || http10)
                return false;
            chunked = true;
        } else if (name == "content-encoding" || name == "location" || name == "connection" || name == "upgrade"
                   || name == "proxy-connection" || name == "www-authenticate" || name == "proxy-authenticate") {
            return false;
        }
    }
    if (chunked && !contentLength.isEmpty())
        return false;

    const QByteArray rest = bytes.mid(headerEnd + 4);
    reply->contentLength = contentLength.isEmpty() ? -1 : contentLength.toLongLong();
    if (chunked)
        return decodeChunked(rest, &reply->body);
    if (reply->contentLength >= 0 && rest.size() != reply->contentLength)
        return false;
    reply->body = rest;
    return true;
}
