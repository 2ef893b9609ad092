#include "platform.h"

#include "cardlibrary.h"
#include "machine.h"

Platform Platform::current()
{
    Platform platform;
    platform.processorArchitecture = nativeProcessorArchitecture();
    platform.windowsXpOrOlder = isWindowsXpOrOlder();
    platform.cardLibraryFileName = CardLibrary::defaultFileName();
    return platform;
}
