#pragma once

#include <QString>
#include <QUrl>

// The 32-bit address for x86 (architecture 0), the 64-bit one for every other value.
QUrl installerUrl(int processorArchitecture, const QString& url64, const QString& url32);

// The percentage shown over the progress bar, or -1 while the total is unknown (<= 0).
int downloadPercent(qint64 received, qint64 total);

// Starts the written installer as a detached process (off Windows after giving it the owner's
// execute bit).
bool startInstaller(const QString& path);
