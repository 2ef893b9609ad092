#include "platform.h"

#include "cardlibrary.h"
#include "machine.h"
#include "signingtimerecord.h"

Platform Platform::current()
{
    Platform platform;
    platform.processorArchitecture = nativeProcessorArchitecture();
    platform.windowsXpOrOlder = isWindowsXpOrOlder();
    platform.cardLibraryFileName = CardLibrary::defaultFileName();
    platform.signingTimeRecordPath = SigningTimeRecord::defaultPath();
    return platform;
}
