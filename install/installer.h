#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

// The 32-bit address for x86 (architecture 0), the 64-bit one for every other value.
QUrl installerUrl(int processorArchitecture, const QString& url64, const QString& url32);

// QDir::tempPath() + QDir::separator() + "ZavixInstaller.exe"
QString installerPath();

// The percentage shown over the progress bar, or -1 while the total is unknown (<= 0).
int downloadPercent(qint64 received, qint64 total);

struct InstallerWrite
{
    bool ok = false;
    QString error;
};

// Writes the bytes under a unique temporary name beside path, checks the size written against
// data.size() and expectedLength (-1: not announced), then renames it over path in one step.
// On any failure the partial file is removed and path is left as it was.
InstallerWrite writeInstaller(const QString& path, const QByteArray& data, qint64 expectedLength);

// Starts the written installer as a detached process (off Windows after giving it the owner's
// execute bit).
bool startInstaller(const QString& path);
