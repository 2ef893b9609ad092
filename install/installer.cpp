#include "installer.h"

#include "machine.h"
#include "programstart.h"

#include <QDir>
#include <QFile>

#include <limits>

QUrl installerUrl(int processorArchitecture, const QString& url64, const QString& url32)
{
    QUrl url(url64, QUrl::TolerantMode);
    if (processorArchitecture == ArchitectureIntel)
        url = QUrl(url32, QUrl::TolerantMode);
    return url;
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

bool startInstaller(const QString& path)
{
#ifndef Q_OS_WIN
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
#endif
    return startProgramByFullPath(path, {});
}
