// The card library's context text: the split must read nothing past the text's NUL and give the
// very pieces, and leave the very buffer, that the C library's strtok gives.

#include "cardcontext.h"
#include "fuzzcheck.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

ptrdiff_t offsetIn(const char* buffer, const char* piece)
{
    return piece ? piece - buffer : -1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The library writes at most 2048 bytes, NUL included; the buffer is exactly the text's size so
    // that a read past its end is caught.
    const size_t length = size < 2047 ? size : 2047;
    std::unique_ptr<char[]> ours(new char[length + 1]);
    std::unique_ptr<char[]> reference(new char[length + 1]);
    std::memcpy(ours.get(), data, length);
    ours[length] = '\0';
    std::memcpy(reference.get(), ours.get(), length + 1);

    const CardContextPieces pieces = splitCardContext(ours.get());

    char* first = std::strtok(reference.get(), "|");
    char* second = std::strtok(nullptr, "|");
    char* third = std::strtok(nullptr, "");

    const QByteArray text(reinterpret_cast<const char*>(data), int(length));
    FUZZ_CHECK(offsetIn(ours.get(), pieces.first) == offsetIn(reference.get(), first), text);
    FUZZ_CHECK(offsetIn(ours.get(), pieces.second) == offsetIn(reference.get(), second), text);
    FUZZ_CHECK(offsetIn(ours.get(), pieces.third) == offsetIn(reference.get(), third), text);
    FUZZ_CHECK(std::memcmp(ours.get(), reference.get(), length + 1) == 0, text);
    // A piece never holds its own separator, except the third, which is the rest as it stands.
    FUZZ_CHECK(!pieces.first || (*pieces.first && !std::strchr(pieces.first, '|')), text);
    FUZZ_CHECK(!pieces.second || (*pieces.second && !std::strchr(pieces.second, '|')), text);
    FUZZ_CHECK(!pieces.third || *pieces.third, text);
    FUZZ_CHECK(pieces.first || !pieces.second, text);
    FUZZ_CHECK(pieces.second || !pieces.third, text);
    FUZZ_CHECK(splitCardContext(nullptr).first == nullptr, QByteArray("null text"));
    return 0;
}
