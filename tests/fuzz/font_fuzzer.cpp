// Any bytes as a binary .fnt font description: read as far as the blocks are whole,
// never past the data present.
#include "render/font.h"
#include "render/fontloader.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!file)
        return 0;
    CFont font;
    CFontLoaderBinaryFormat loader(file, &font, "fuzz.fnt"); // takes the file
    loader.Load();
    return 0;
}
