#pragma once

#include <QString>
#include <QtGlobal>

// Where a download's bytes go as they arrive: memory for callers that read fileData(), a file
// for the installer. The downloader counts the bytes; the sink only stores them.
class DownloadSink
{
public:
    virtual ~DownloadSink() = default;

    // False when the bytes could not be stored; errorString() then says why.
    virtual bool append(const char* data, qint64 size) = 0;
    // Forgets everything stored: the server is sending the file again from its first byte.
    virtual bool truncate() = 0;
    // The whole length the server announced, before its first byte (never called when none was).
    virtual void expectLength(qint64 /*length*/) { }
    virtual QString errorString() const = 0;
};
