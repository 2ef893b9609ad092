#include "wiredecoders.h"

#include <cstring>

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isTokenChar(char c)
{
    const auto code = static_cast<unsigned char>(c);
    if (code <= 0x20 || code >= 0x7F)
        return false;
    return std::strchr("()<>@,;:\\\"/[]?={}", c) == nullptr;
}

void skipSpace(const QByteArray& text, int* position)
{
    while (*position < text.size() && (text.at(*position) == ' ' || text.at(*position) == '\t'))
        ++*position;
}

bool readToken(const QByteArray& text, int* position, QByteArray* token)
{
    const int start = *position;
    while (*position < text.size() && isTokenChar(text.at(*position)))
        ++*position;
    *token = text.mid(start, *position - start);
    return !token->isEmpty();
}

bool readQuoted(const QByteArray& text, int* position, QByteArray* value)
{
    if (*position >= text.size() || text.at(*position) != '"')
        return false;
    ++*position;
    value->clear();
    while (*position < text.size()) {
        const char c = text.at(*position);
        if (c == '"') {
            ++*position;
            return true;
        }
        if (c == '\\') {
            if (*position + 1 >= text.size())
                return false;
            *value += text.at(*position + 1);
            *position += 2;
            continue;
        }
        const auto code = static_cast<unsigned char>(c);
        if (code < 0x20 || code == 0x7F)
            return false;
        *value += c;
        ++*position;
    }
    return false;
}

// charset'language'percent-encoded, RFC 5987; only UTF-8 is written by us.
bool decodeExtended(const QByteArray& raw, QString* value)
{
    const int first = raw.indexOf('\'');
    const int second = first < 0 ? -1 : raw.indexOf('\'', first + 1);
    if (second < 0 || raw.left(first).toLower() != "utf-8")
        return false;
    const QByteArray encoded = raw.mid(second + 1);
    for (const char c : encoded) {
        const bool attrChar = isTokenChar(c) && c != '*' && c != '\'' && c != '%';
        if (!attrChar && c != '%')
            return false;
    }
    QByteArray bytes;
    if (!percentDecode(encoded, &bytes))
        return false;
    *value = QString::fromUtf8(bytes);
    return true;
}

} // namespace

bool percentDecode(const QByteArray& encoded, QByteArray* decoded)
{
    decoded->clear();
    for (int i = 0; i < encoded.size(); ++i) {
        if (encoded.at(i) != '%') {
            *decoded += encoded.at(i);
            continue;
        }
        if (i + 2 >= encoded.size())
            return false;
        const int high = hexValue(encoded.at(i + 1));
        const int low = hexValue(encoded.at(i + 2));
        if (high < 0 || low < 0)
            return false;
        *decoded += char(high * 16 + low);
        i += 2;
    }
    return true;
}

bool decodeQuery(const QByteArray& query, QList<QPair<QString, QString>>* pairs)
{
    pairs->clear();
    if (query.isEmpty())
        return true;
    for (const QByteArray& pair : query.split('&')) {
        const int equals = pair.indexOf('=');
        if (equals < 0)
            return false;
        QByteArray name;
        QByteArray value;
        if (!percentDecode(pair.left(equals), &name) || !percentDecode(pair.mid(equals + 1), &value))
            return false;
        pairs->append({ QString::fromUtf8(name), QString::fromUtf8(value) });
    }
    return true;
}

bool Disposition::has(const QByteArray& name) const
{
    return parameters.contains(name) || parameters.contains(name + '*');
}

QString Disposition::value(const QByteArray& name) const
{
    return parameters.contains(name + '*') ? parameters.value(name + '*') : parameters.value(name);
}

bool parseDisposition(const QByteArray& text, Disposition* disposition)
{
    int position = 0;
    skipSpace(text, &position);
    if (!readToken(text, &position, &disposition->type))
        return false;
    disposition->type = disposition->type.toLower();
    disposition->parameters.clear();
    for (;;) {
        skipSpace(text, &position);
        if (position == text.size())
            return true;
        if (text.at(position) != ';')
            return false;
        ++position;
        skipSpace(text, &position);
        QByteArray name;
        if (!readToken(text, &position, &name) || position >= text.size() || text.at(position) != '=')
            return false;
        ++position;
        name = name.toLower();
        if (disposition->parameters.contains(name))
            return false;
        QByteArray raw;
        if (name.endsWith('*')) {
            if (!readToken(text, &position, &raw))
                return false;
            QString decoded;
            if (!decodeExtended(raw, &decoded))
                return false;
            disposition->parameters.insert(name, decoded);
        } else {
            if (position < text.size() && text.at(position) == '"') {
                if (!readQuoted(text, &position, &raw))
                    return false;
            } else if (!readToken(text, &position, &raw)) {
                return false;
            }
            disposition->parameters.insert(name, QString::fromLatin1(raw));
        }
    }
}

bool parseMultipart(const QByteArray& body, const QByteArray& boundary, QList<MultipartPart>* parts)
{
    parts->clear();
    if (boundary.isEmpty() || boundary.size() > 70)
        return false;
    const QByteArray delimiter = "--" + boundary;
    // No preamble is written, so the body must open with the first delimiter.
    if (!body.startsWith(delimiter))
        return false;
    int position = delimiter.size();
    for (;;) {
        if (body.mid(position, 2) == "--")
            return position + 2 == body.size(); // nothing may follow the closing delimiter
        if (body.mid(position, 2) != "\r\n")
            return false;
        position += 2;
        MultipartPart part;
        for (;;) {
            const int lineEnd = body.indexOf("\r\n", position);
            if (lineEnd < 0)
                return false;
            const QByteArray line = body.mid(position, lineEnd - position);
            position = lineEnd + 2;
            if (line.isEmpty())
                break;
            const int colon = line.indexOf(':');
            if (colon <= 0)
                return false;
            const QByteArray name = line.left(colon).toLower();
            for (const char c : name) {
                if (!isTokenChar(c))
                    return false;
            }
            if (part.headers.contains(name))
                return false;
            part.headers.insert(name, line.mid(colon + 1).trimmed());
        }
        const int next = body.indexOf("\r\n" + delimiter, position);
        if (next < 0)
            return false;
        part.content = body.mid(position, next - position);
        parts->append(part);
        position = next + 2 + delimiter.size();
    }
}
