#include "installer.h"

#include "machine.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>

#include <limits>

QUrl installerUrl(int processorArchitecture, const QString& url64, const QString& url32)
{
    QUrl url(url64, QUrl::TolerantMode);
    if (processorArchitecture == ArchitectureIntel)
        url = QUrl(url32, QUrl::TolerantMode);
    return url;
}

QString installerPath()
{
    return QDir::tempPath() + QDir::separator() + QStringLiteral("ZavixInstaller.exe");
}

int downloadPercent(qint64 received, qint64 total)
{
    if (total <= 0)
        return -1;
    constexpr qint64 limit = std::numeric_limits<qint64>::max() / 100;
    if (received >= -limit && received <= limit)
        return int(received * 100 / total);

    // received * 100 would overflow: take the whole multiples of total first, then the remainder's
    // share by binary long division, which never holds more than twice total in an unsigned value.
    const bool negative = received < 0;
    const quint64 magnitude = negative ? 0 - quint64(received) : quint64(received);
    const quint64 divisor = quint64(total);
    const quint64 rest = magnitude % divisor;
    quint64 share = 0;
    quint64 carry = 0;
    for (int bit = 6; bit >= 0; --bit) {
        share *= 2;
        carry *= 2;
        if (carry >= divisor) {
            carry -= divisor;
            ++share;
        }
        if ((100 >> bit) & 1) {
            carry += rest;
            if (carry >= divisor) {
                carry -= divisor;
                ++share;
            }
        }
    }
    const quint64 percent = magnitude / divisor * 100 + share;
    const quint64 intMax = quint64(std::numeric_limits<int>::max());
    const int clipped = int(qMin(percent, intMax));
    return negative ? -clipped : clipped;
}

InstallerWrite writeInstaller(const QString& path, const QByteArray& data, qint64 expectedLength)
{
    InstallerWrite result;
    if (data.isEmpty()) {
        result.error = QStringLiteral("nothing was downloaded");
        return result;
    }
    if (expectedLength >= 0 && expectedLength != data.size()) {
        result.error = QStringLiteral("received %1 bytes of the announced %2").arg(data.size()).arg(expectedLength);
        return result;
    }

    // QSaveFile writes under a unique name beside path and renames it over path only on commit
    // (MoveFileEx with MOVEFILE_REPLACE_EXISTING on Windows); until then path keeps the old file,
    // and a cancelled or failed save removes its temporary file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        result.error = QStringLiteral("cannot create %1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
        return result;
    }
    // In pieces: one write() of a whole large file is far slower than many 1 MiB ones.
    constexpr qint64 pieceBytes = 1 << 20;
    qint64 written = 0;
    while (written < data.size()) {
        const qint64 piece = file.write(data.constData() + written, qMin(pieceBytes, data.size() - written));
        if (piece <= 0)
            break;
        written += piece;
    }
    if (written != data.size()) {
        result.error = QStringLiteral("wrote %1 of %2 bytes to %3: %4")
                           .arg(written)
                           .arg(data.size())
                           .arg(QDir::toNativeSeparators(path), file.errorString());
        // Left uncommitted, the QSaveFile removes its temporary file as it goes out of scope.
        return result;
    }
    if (!file.commit()) {
        result.error = QStringLiteral("cannot replace %1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
        return result;
    }
    result.ok = true;
    return result;
}

bool startInstaller(const QString& path)
{
#ifndef Q_OS_WIN
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
#endif
    return QProcess::startDetached(path, {});
}
