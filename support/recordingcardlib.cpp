// Test double of the card library, for the window tests only: it records every call and answers
// what the test scripted through the environment. Never ship it.
//
//   ZAVIX_TEST_CARD_CONTEXT  text first_method writes into the buffer (unset: empty). The value
//                            "FILL" fills all bufferSize bytes with 'F' and no terminating NUL.
//   ZAVIX_TEST_CARD_LOG      file to which each call appends one JSON object on one line:
//                            {"function":"first_method","window":N,"name":"...","phone":"...",
//                             "email":"...","productCode":"...","bufferSize":N}
//                            {"function":"cryptsend","window":N,"cardNumber":"...","expiry":"...",
//                             "holder":"...","cvc":"...","piece1":null|"...","piece3":...,"piece2":...}
//                            Each string holds the argument's bytes one character per byte
//                            (U+0000 to U+00FF), so a reader gets the bytes back with toLatin1().
//   ZAVIX_TEST_CARD_RESULT   integer cryptsend returns (unset: 0).
#include "cpcryptolib.h"
#include "standinvariables.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

namespace {

std::string jsonText(const char* text)
{
    if (!text)
        return "null";
    std::string json = "\"";
    for (const unsigned char* byte = reinterpret_cast<const unsigned char*>(text); *byte; ++byte) {
        if (*byte == '"' || *byte == '\\') {
            json += '\\';
            json += static_cast<char>(*byte);
        } else if (*byte < 0x20 || *byte >= 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", *byte);
            json += escape;
        } else {
            json += static_cast<char>(*byte);
        }
    }
    return json + '"';
}

void appendToLog(const std::string& line)
{
    const char* path = std::getenv(kCardLogVariable);
    if (!path || !*path)
        return;
    if (std::FILE* log = std::fopen(path, "ab")) {
        std::fputs(line.c_str(), log);
        std::fputc('\n', log);
        std::fclose(log);
    }
}

} // namespace

extern "C" int first_method(CpWindowHandle window, char* name, char* phone, char* email, char* productCode,
                            char* buffer, int bufferSize)
{
    appendToLog("{\"function\":\"first_method\",\"window\":" + std::to_string(window) + ",\"name\":" + jsonText(name)
                + ",\"phone\":" + jsonText(phone) + ",\"email\":" + jsonText(email)
                + ",\"productCode\":" + jsonText(productCode) + ",\"bufferSize\":" + std::to_string(bufferSize) + "}");
    if (!buffer || bufferSize <= 0)
        return -1;
    const char* context = std::getenv(kCardContextVariable);
    if (context && std::strcmp(context, "FILL") == 0) {
        std::memset(buffer, 'F', static_cast<std::size_t>(bufferSize));
        return 0;
    }
    std::snprintf(buffer, static_cast<std::size_t>(bufferSize), "%s", context ? context : "");
    return 0;
}

extern "C" int cryptsend(CpWindowHandle window, char* cardNumber, char* expiry, char* holder, char* cvc, char* piece1,
                         char* piece3, char* piece2)
{
    appendToLog("{\"function\":\"cryptsend\",\"window\":" + std::to_string(window)
                + ",\"cardNumber\":" + jsonText(cardNumber) + ",\"expiry\":" + jsonText(expiry)
                + ",\"holder\":" + jsonText(holder) + ",\"cvc\":" + jsonText(cvc) + ",\"piece1\":" + jsonText(piece1)
                + ",\"piece3\":" + jsonText(piece3) + ",\"piece2\":" + jsonText(piece2) + "}");
    const char* result = std::getenv(kCardResultVariable);
    return result && *result ? static_cast<int>(std::strtol(result, nullptr, 10)) : 0;
}

static_assert(std::is_same<decltype(&first_method), CpFirstMethod>::value, "first_method must match CpFirstMethod");
static_assert(std::is_same<decltype(&cryptsend), CpCryptSend>::value, "cryptsend must match CpCryptSend");
