#pragma once

#include "loopbackserver.h"

#include <QByteArray>
#include <QMetaType>

// The faults a server or network puts in an exchange, one vocabulary for every table that plays
// them. Most change a good reply; a redirect loop needs a handler, and a refused connection a
// server that is not there (LoopbackServer::unreachableBaseUrl()).
enum class Fault {
    None, // the good reply as it is
    NotFound, // 404 with a page of its own
    EmptyBody, // 200 and nothing in it
    WholeChunked, // not a fault: the whole body, chunked
    WholeCloseDelimited, // not a fault: the whole body, ended by closing the connection
    DropMidBody,
    DropMidChunkedBody,
    Stall, // headers, then silence
    Trickle,
    RedirectLoop, // every answer a redirect to itself
    Status500,
    Status503,
    MalformedStatusLine,
    OversizedHeaders,
    BrokenChunk,
    LargerThanAnnounced, // more bytes than the Content-Length said
    ShorterThanAnnounced, // fewer bytes than the Content-Length said
    RedirectThenStall, // a redirect to FaultSettings::stalledPath, which never answers
    GzipEncoded, // gzip although identity was asked
    DeflateEncoded, // the good body as a zlib stream, although identity was asked
    EndlessBody,
    OverOneMebibyte, // the good body padded past 1 MiB
    ConnectionRefused, // nobody listens
};

Q_DECLARE_METATYPE(Fault)

struct FaultSettings
{
    int trickleIntervalMs = 1000;
    QByteArray stalledPath = QByteArrayLiteral("/stalled-mirror/");
};

// The good reply with the fault in it. RedirectLoop and ConnectionRefused cannot be a reply:
// they give the good reply unchanged (see serveWithFault()).
ScriptedReply withFault(ScriptedReply good, Fault fault, const FaultSettings& settings = {});

// Serves good with the fault at path: the redirect loop by a handler, the stalled target at
// settings.stalledPath, every other fault as withFault() makes it. ConnectionRefused is the
// caller's, who points the exchange at LoopbackServer::unreachableBaseUrl().
void serveWithFault(LoopbackServer& server, const QByteArray& path, const ScriptedReply& good, Fault fault,
                    const FaultSettings& settings = {});
