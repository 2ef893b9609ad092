#include "machine.h"

#include <QOperatingSystemVersion>
#include <QString>
#include <QSysInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

int nativeProcessorArchitecture()
{
#ifdef Q_OS_WIN
    // The native call reports the machine, also when this 32-bit program runs on 64-bit Windows.
    SYSTEM_INFO info;
    GetNativeSystemInfo(&info);
    return info.wProcessorArchitecture;
#else
    const QString cpu = QSysInfo::currentCpuArchitecture();
    if (cpu == QLatin1String("i386"))
        return ArchitectureIntel;
    if (cpu == QLatin1String("x86_64"))
        return ArchitectureAmd64;
    if (cpu == QLatin1String("ia64"))
        return ArchitectureIa64;
    if (cpu == QLatin1String("arm64"))
        return ArchitectureArm64;
    if (cpu.startsWith(QLatin1String("arm")))
        return ArchitectureArm;
    return ArchitectureUnknown;
#endif
}

bool isWindowsXpOrOlder()
{
#ifdef Q_OS_WIN
    // XP is Windows 5.1 (5.2 for its 64-bit edition); Vista began 6.0.
    return QOperatingSystemVersion::current() < QOperatingSystemVersion(QOperatingSystemVersion::Windows, 6, 0);
#else
    return false;
#endif
}
