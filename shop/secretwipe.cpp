#include "secretwipe.h"

#include <cstddef>

namespace {

// Volatile stores are not dropped by the optimiser as writes to memory about to be freed would be.
void overwrite(const void* data, std::size_t size)
{
    auto* byte = static_cast<volatile unsigned char*>(const_cast<void*>(data));
    for (std::size_t i = 0; i < size; ++i)
        byte[i] = 0;
}

} // namespace

void wipe(QByteArray& bytes)
{
    // Literals and the shared empty array live in read-only memory.
    if (!bytes.data_ptr()->ref.isStatic())
        overwrite(bytes.constData(), std::size_t(bytes.capacity()));
    bytes.clear();
}

void wipe(QString& text)
{
    if (!text.data_ptr()->ref.isStatic())
        overwrite(text.constData(), std::size_t(text.capacity()) * sizeof(QChar));
    text.clear();
}
