#pragma once
// The readers of font description files.
//
// CFontLoaderBinaryFormat reads the binary .fnt layout (little-endian): the signature
// "BMF" + byte 3, then blocks of type (1 byte), payload size (int32) and payload until
// the end of the file:
//   1 info      skipped
//   2 common    int16 line height, base, scaleW, scaleH (the rest ignored)
//   3 pages     skipped (the page image is named after the .fnt file)
//   4 chars     34-byte records: uint32 id, float32 x, y, width, height, xoffset,
//               yoffset, xadvance, uint8 page, uint8 channel
//   5 kerning   12-byte records: uint32 first, uint32 second, float32 amount
// Ids 0..255 fill the glyph of that code, 0xFFFFFFFF the fallback glyph; kerning pairs
// whose first character has no glyph yet are dropped. Counts come from the data
// present: a file that ends inside a block or names another block type is refused
// with a log line, the blocks before it stay applied.
#include <cstdio>
#include <string>

class CFont;

class CFontLoader {
public:
    // Takes over the open file.
    CFontLoader(FILE* file, CFont* font, const std::string& fileName)
        : m_pFile(file), m_pFont(font), m_FileName(fileName)
    {
    }
    virtual ~CFontLoader();
    // 0 when the whole file was read, -1 when it was refused. Closes the file.
    virtual int Load() = 0;

protected:
    void Close();

    FILE* m_pFile;
    CFont* m_pFont;
    std::string m_FileName;
};

class CFontLoaderBinaryFormat : public CFontLoader {
public:
    using CFontLoader::CFontLoader;
    int Load() override;

private:
    void ReadCommon(const unsigned char* data, size_t size);
    void ReadChars(const unsigned char* data, size_t size);
    void ReadKerning(const unsigned char* data, size_t size);
};
