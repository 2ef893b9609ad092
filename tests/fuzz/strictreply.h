#pragma once

#include <QByteArray>

// A strict reading of one HTTP/1.x reply that the server ends by closing the connection. Only a
// reply with no room for interpretation is accepted: a valid status line, plain header lines,
// one framing (Content-Length, chunked or close-delimited) whose body ends exactly at the end of
// the bytes, and nothing that makes the client transform or re-issue it (redirects, content
// encodings, interim or body-less statuses). For such a reply any client must see status and body
// exactly as read here.
struct StrictReply
{
    int status = 0;
    QByteArray body;
    qint64 contentLength = -1; // -1 without a Content-Length header
};

bool parseStrictReply(const QByteArray& bytes, StrictReply* reply);
