#pragma once

// Processor architecture values as Windows reports them in wProcessorArchitecture.
enum ProcessorArchitecture : int {
    ArchitectureIntel = 0,
    ArchitectureArm = 5,
    ArchitectureIa64 = 6,
    ArchitectureAmd64 = 9,
    ArchitectureArm64 = 12,
    ArchitectureUnknown = 0xFFFF,
};

// GetNativeSystemInfo on Windows; elsewhere the running system's CPU by the same table.
int nativeProcessorArchitecture();
// Only Windows XP or older is; every other system is not.
bool isWindowsXpOrOlder();
