// Our own card library for platforms without the payment processor's one. It prepares a context
// and checks the card the way the processor would before charging it; it charges nothing, and it
// never prints, logs or keeps a card number or CVC.
#include "cpcryptolib.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <type_traits>

namespace {

bool allDigits(const char* text, std::size_t length)
{
    if (!text || std::strlen(text) != length)
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

bool passesLuhn(const char* digits)
{
    const std::size_t length = std::strlen(digits);
    int sum = 0;
    for (std::size_t i = 0; i < length; ++i) {
        int digit = digits[length - 1 - i] - '0';
        if (i % 2 == 1) {
            digit *= 2;
            if (digit > 9)
                digit -= 9;
        }
        sum += digit;
    }
    return sum % 10 == 0;
}

// Months since year 0 of the current local month.
int currentMonthIndex()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
#if defined(_WIN32)
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    return (local.tm_year + 1900) * 12 + local.tm_mon;
}

bool hasNonBlank(const char* text)
{
    if (!text)
        return false;
    for (; *text; ++text) {
        if (!std::isspace(static_cast<unsigned char>(*text)))
            return true;
    }
    return false;
}

} // namespace

extern "C" int first_method(CpWindowHandle, char*, char*, char*, char* productCode, char* buffer, int bufferSize)
{
    if (!buffer || bufferSize <= 0)
        return -1;
    static std::atomic<unsigned> orderCounter { 0 };
    std::random_device random;
    const unsigned long long session = (static_cast<unsigned long long>(random()) << 32) | random();
    const int written
        = std::snprintf(buffer, static_cast<std::size_t>(bufferSize), "%016llx|ZX-%lld-%u|%s", session,
                        static_cast<long long>(std::time(nullptr)), ++orderCounter, productCode ? productCode : "");
    return written >= 0 && written < bufferSize ? 0 : 1;
}

extern "C" int cryptsend(CpWindowHandle, char* cardNumber, char* expiry, char* holder, char* cvc, char* piece1, char*,
                         char* piece2)
{
    if (!piece1 || !*piece1 || !piece2 || !*piece2)
        return CP_PAYMENT_NO_CONTEXT;
    if (!allDigits(cardNumber, 16) || !passesLuhn(cardNumber))
        return CP_PAYMENT_BAD_NUMBER;
    if (!allDigits(expiry, 4))
        return CP_PAYMENT_BAD_EXPIRY;
    const int year = 2000 + (expiry[0] - '0') * 10 + (expiry[1] - '0');
    const int month = (expiry[2] - '0') * 10 + (expiry[3] - '0');
    if (month < 1 || month > 12)
        return CP_PAYMENT_BAD_EXPIRY;
    if (year * 12 + month - 1 < currentMonthIndex())
        return CP_PAYMENT_EXPIRED;
    if (!allDigits(cvc, 3))
        return CP_PAYMENT_BAD_CVC;
    if (!hasNonBlank(holder))
        return CP_PAYMENT_NO_HOLDER;
    return CP_PAYMENT_ACCEPTED;
}

static_assert(std::is_same<decltype(&first_method), CpFirstMethod>::value, "first_method must match CpFirstMethod");
static_assert(std::is_same<decltype(&cryptsend), CpCryptSend>::value, "cryptsend must match CpCryptSend");
