#include "replyfaults.h"

namespace {

// 4 lines of text, gzip-compressed: a valid body the server encoded although identity was asked.
const QByteArray kGzipBody = QByteArray::fromRawData(
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xf3\x8d\x52\xc8\xcc\x2b\x2e\x49\xcc\xc9\x49\x2d\x52\x48\xce"
    "\xcf\x2d\x28\x4a\x2d\x2e\x4e\x4d\x51\x48\xcc\x29\xc9\xc8\x2f\x4d\xcf\x50\xc8\x4c\x49\xcd\x2b\xc9\x2c\xa9"
    "\x54\x28\x4f\x2c\x56\x48\x2c\xce\x06\xca\xa5\xe5\x17\x71\xf9\x0e\x11\x7d\x00\xee\xeb\x3d\x59\xe0\x00\x00"
    "\x00",
    78);

} // namespace

ScriptedReply withFault(ScriptedReply reply, Fault fault, const FaultSettings& settings)
{
    switch (fault) {
    case Fault::None:
    case Fault::RedirectLoop:
    case Fault::ConnectionRefused:
        break;
    case Fault::NotFound:
        reply = ScriptedReply::text(404, "<html>no such file</html>", "text/html");
        break;
    case Fault::EmptyBody:
        reply.body.clear();
        break;
    case Fault::WholeChunked:
        reply.framing = ScriptedReply::Chunked;
        break;
    case Fault::WholeCloseDelimited:
        reply.framing = ScriptedReply::CloseDelimited;
        break;
    case Fault::DropMidBody:
        reply.fault = ScriptedReply::DropMidBody;
        break;
    case Fault::DropMidChunkedBody:
        reply.framing = ScriptedReply::Chunked;
        reply.fault = ScriptedReply::DropMidBody;
        break;
    case Fault::Stall:
        reply.fault = ScriptedReply::StallAfterHeaders;
        break;
    case Fault::Trickle:
        reply.fault = ScriptedReply::Trickle;
        reply.trickleIntervalMs = settings.trickleIntervalMs;
        break;
    case Fault::Status500:
        reply.status = 500;
        break;
    case Fault::Status503:
        reply.status = 503;
        break;
    case Fault::MalformedStatusLine:
        reply.fault = ScriptedReply::MalformedStatusLine;
        break;
    case Fault::OversizedHeaders:
        reply.fault = ScriptedReply::OversizedHeaders;
        // Far past what servers accept (8 to 16 KiB), yet read well within a time limit even in
        // the sanitizer build.
        reply.oversizedHeaderBytes = 64 * 1024;
        break;
    case Fault::BrokenChunk:
        reply.framing = ScriptedReply::Chunked;
        reply.fault = ScriptedReply::BrokenChunk;
        break;
    case Fault::LargerThanAnnounced:
        reply.announcedLength = reply.body.size();
        reply.body += QByteArrayLiteral("\n# bytes past the announced length\n");
        break;
    case Fault::ShorterThanAnnounced:
        reply.announcedLength = reply.body.size() + 100;
        break;
    case Fault::RedirectThenStall:
        reply = ScriptedReply::redirect(settings.stalledPath);
        break;
    case Fault::GzipEncoded:
        reply.body = kGzipBody;
        reply.addHeader("Content-Encoding", "gzip");
        break;
    case Fault::DeflateEncoded:
        // Inflated, it would pass every check.
        reply.body = qCompress(reply.body).mid(4);
        reply.addHeader("Content-Encoding", "deflate");
        break;
    case Fault::OverOneMebibyte:
        // Still the good body, but longer than any answer of the shop may be.
        reply.body += QByteArray(1 << 20, ' ');
        break;
    case Fault::EndlessBody:
        // A terabyte, sent piece by piece as fast as it is read.
        reply = ScriptedReply::streamed(qint64(1) << 40,
                                        [](qint64, qint64 maxBytes) { return QByteArray(int(maxBytes), 'Z'); });
        reply.framing = ScriptedReply::Chunked;
        break;
    }
    return reply;
}

void serveWithFault(LoopbackServer& server, const QByteArray& path, const ScriptedReply& good, Fault fault,
                    const FaultSettings& settings)
{
    if (fault == Fault::RedirectLoop) {
        server.setHandler(path, [](const RecordedRequest& request) { return ScriptedReply::redirect(request.target); });
    } else {
        server.setReply(path, withFault(good, fault, settings));
    }
    ScriptedReply silent = good;
    silent.delayMs = 10 * 60 * 1000;
    server.setReply(settings.stalledPath, silent);
}
