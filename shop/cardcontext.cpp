#include "cardcontext.h"

namespace {

// One strtok step with "|" as the only separator: skips leading separators, cuts the token at the
// next one and leaves `position` after the cut. Null when only separators are left.
char* nextToken(char*& position)
{
    while (*position == '|')
        ++position;
    if (*position == '\0')
        return nullptr;
    char* token = position;
    while (*position != '\0' && *position != '|')
        ++position;
    if (*position == '|')
        *position++ = '\0';
    return token;
}

} // namespace

CardContextPieces splitCardContext(char* text)
{
    CardContextPieces pieces;
    if (!text)
        return pieces;
    char* position = text;
    pieces.first = nextToken(position);
    if (!pieces.first)
        return pieces;
    pieces.second = nextToken(position);
    if (!pieces.second)
        return pieces;
    // The third piece is the rest as it stands, separators included, as strtok with no separators.
    if (*position != '\0')
        pieces.third = position;
    return pieces;
}
