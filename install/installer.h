#pragma once

#include "filedownloader.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

// The 32-bit address for x86 (architecture 0), the 64-bit one for every other value.
QUrl installerUrl(int processorArchitecture, const QString& url64, const QString& url32);

// The percentage shown over the progress bar, or -1 while the total is unknown (<= 0).
int downloadPercent(qint64 received, qint64 total);

// How the installer is fetched: resumed after a break, bounded in size, redirected only to the
// listed hosts. Unsigned, it is refused when the server does not say how long it is, since only
// the length then tells a whole installer from a cut one; signed, its signature tells.
DownloadOptions installerDownloadOptions(int stallTimeoutMs, const QList<int>& resumeDelaysMs, qint64 maxBytes,
                                         bool signedInstaller, const QStringList& redirectHosts);

// The signature file beside the installer: its address + ".minisig", fetched whole, at most 4 KiB.
QUrl installerSignatureUrl(const QUrl& installer);
DownloadOptions installerSignatureDownloadOptions(int stallTimeoutMs, const QStringList& redirectHosts);

// Starts the written installer as a detached process (off Windows after giving it the owner's
// execute bit).
bool startInstaller(const QString& path);
