/* The card payment library's C interface: CPCryptoLib and every library standing in for it export
 * these two functions. The wizard resolves them by name at run time, so it uses the pointer types
 * only; a library defines CPCRYPTOLIB_LIBRARY to get the exported declarations as well. */
#ifndef CPCRYPTOLIB_H
#define CPCRYPTOLIB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The native window handle (the wizard's WId) as an integer of pointer size. */
typedef uintptr_t CpWindowHandle;

/* cryptsend's results. CPCryptoLib checks in this order and answers the first refusal. */
enum CpPaymentResult {
    CP_PAYMENT_ACCEPTED = 0,
    CP_PAYMENT_NO_CONTEXT = 1, /* context piece 1 or piece 2 missing: first_method was not run */
    CP_PAYMENT_BAD_NUMBER = 2, /* card number not 16 digits or failing the Luhn check */
    CP_PAYMENT_BAD_EXPIRY = 3, /* expiry not YYMM (4 digits, month 01 to 12) */
    CP_PAYMENT_EXPIRED = 4, /* expiry month 20YY-MM before the current month */
    CP_PAYMENT_BAD_CVC = 5, /* CVC not three digits */
    CP_PAYMENT_NO_HOLDER = 6 /* holder empty or blank */
};

/* Writes the card context, "<session id>|<merchant order ref>|<product code>", NUL-terminated
 * and never longer than bufferSize bytes. Returns 0 when it fitted, non-zero otherwise. */
typedef int (*CpFirstMethod)(CpWindowHandle window, char* name, char* phone, char* email, char* productCode,
                             char* buffer, int bufferSize);

/* Pays with the card; the three context pieces come in the order piece 1, piece 3, piece 2 and
 * each may be null. Returns a CpPaymentResult. */
typedef int (*CpCryptSend)(CpWindowHandle window, char* cardNumber, char* expiry, char* holder, char* cvc, char* piece1,
                           char* piece3, char* piece2);

#ifdef CPCRYPTOLIB_LIBRARY
#if defined(_WIN32)
#define CPCRYPTOLIB_EXPORT __declspec(dllexport)
#else
#define CPCRYPTOLIB_EXPORT __attribute__((visibility("default")))
#endif

CPCRYPTOLIB_EXPORT int first_method(CpWindowHandle window, char* name, char* phone, char* email, char* productCode,
                                    char* buffer, int bufferSize);
CPCRYPTOLIB_EXPORT int cryptsend(CpWindowHandle window, char* cardNumber, char* expiry, char* holder, char* cvc,
                                 char* piece1, char* piece3, char* piece2);
#endif

#ifdef __cplusplus
}
#endif

#endif
