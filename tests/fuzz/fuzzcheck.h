#pragma once

#include <QByteArray>

#include <cstdio>
#include <cstdlib>

// A broken property is a finding: print what broke and abort, so that libFuzzer keeps the input.
[[noreturn]] inline void fuzzFailure(const char* what, const QByteArray& detail = QByteArray())
{
    std::fprintf(stderr, "PROPERTY BROKEN: %s\n%s\n", what,
                 detail.toPercentEncoding(" :=&;\"'/<>()[]{},.-_").constData());
    std::abort();
}

#define FUZZ_CHECK(condition, detail)                                                                                  \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            fuzzFailure(#condition, (detail));                                                                         \
    } while (false)
