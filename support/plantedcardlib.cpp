// A card library such as another program could plant where the wizard might look for one: in its
// working folder or in a folder on the library search path. The tests plant it and check that the
// wizard never loads it. Loaded, it writes the marker file named by ZAVIX_TEST_PLANTED_MARKER at
// once, and what first_method hands it; it then pretends to be a working card library, so that
// only the marker tells it was loaded.
#include "cpcryptolib.h"
#include "standinvariables.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void mark(const char* what)
{
    const char* path = std::getenv(kPlantedMarkerVariable);
    if (!path || !*path)
        return;
    if (std::FILE* marker = std::fopen(path, "a")) {
        std::fprintf(marker, "%s\n", what);
        std::fclose(marker);
    }
}

struct MarkOnLoad
{
    MarkOnLoad() { mark("loaded"); }
} markOnLoad;

} // namespace

extern "C" {

CPCRYPTOLIB_EXPORT int first_method(CpWindowHandle, char* name, char* phone, char* email, char*, char* buffer,
                                    int bufferSize)
{
    mark(name);
    mark(phone);
    mark(email);
    std::snprintf(buffer, static_cast<std::size_t>(bufferSize), "%s", "planted|planted|planted");
    return 0;
}

CPCRYPTOLIB_EXPORT int cryptsend(CpWindowHandle, char* cardNumber, char*, char*, char* cvc, char*, char*, char*)
{
    mark(cardNumber);
    mark(cvc);
    return CP_PAYMENT_ACCEPTED;
}
}
