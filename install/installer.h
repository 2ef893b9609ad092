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

// How the installer is fetched: resumed after a break, bounded in size, and refused when the
// server does not say how long it is, since only the length tells a whole installer from a cut one.
DownloadOptions installerDownloadOptions(int stallTimeoutMs, const QList<int>& resumeDelaysMs, qint64 maxBytes);

// Starts the written installer as a detached process (off Windows after giving it the owner's
// execute bit).
bool startInstaller(const QString& path);
