#pragma once

// The card library writes a context of up to three "|"-separated pieces. The split works like
// strtok over the text in place: pieces 1 and 2 skip leading separators and end at the next one,
// piece 3 is the whole rest; an empty piece and all after it are null.
struct CardContextPieces
{
    char* first = nullptr;
    char* second = nullptr;
    char* third = nullptr;
};

CardContextPieces splitCardContext(char* text);
