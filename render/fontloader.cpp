/*
 * Reads a binary font description into a CFont. Load checks the signature, then reads blocks of a
 * type byte, a little-endian 32-bit size and a payload, and hands types 2, 4 and 5 to ReadCommon,
 * ReadChars and ReadKerning, which write straight into the font's fields. Every exit of Load
 * closes the file, so blocks handled before a refused one stay applied.
 */
#include "render/fontloader.h"

#include "app/log.h"
#include "render/font.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

uint32_t ReadU32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int16_t ReadI16(const unsigned char* p)
{
    // The two bytes form an unsigned value first and are then read as signed, so bytes FF FF give
    // -1.
    return int16_t(uint16_t(p[0] | p[1] << 8));
}

float ReadF32(const unsigned char* p)
{
    const uint32_t bits = ReadU32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

int ChannelMask(int channel)
{
    // Channel values 1, 2, 4 and 8 become 1 << 16, 1 << 8, 1 and 1 << 24; any other value,
    // including combined bits such as 3, gives 0.
    switch (channel) {
    case 1:
        return 1 << 16;
    case 2:
        return 1 << 8;
    case 4:
        return 1;
    case 8:
        return 1 << 24;
    default:
        return 0;
    }
}

} // namespace

CFontLoader::~CFontLoader()
{
    Close();
}

void CFontLoader::Close()
{
    if (m_pFile)
        fclose(m_pFile);
    // Clearing the handle lets the destructor call Close again after Load already closed the file,
    // without closing it twice.
    m_pFile = nullptr;
}

int CFontLoaderBinaryFormat::Load()
{
    unsigned char signature[4];
    if (fread(signature, 1, 4, m_pFile) != 4 || std::memcmp(signature, "BMF\3", 4) != 0) {
        CLog::Log("%s", m_FileName.c_str());
        Close();
        return -1;
    }
    std::vector<unsigned char> payload;
    // Blocks may come in any order and may repeat; the loop ends only at end of file on a block
    // boundary (0) or at a refusal (-1).
    for (;;) {
        const int type = fgetc(m_pFile);
        if (type == EOF) {
            Close();
            return 0;
        }
        unsigned char sizeBytes[4];
        if (fread(sizeBytes, 1, 4, m_pFile) != 4) {
            CLog::Log("Truncated font file \"%s\"", m_FileName.c_str());
            Close();
            return -1;
        }
        const uint32_t size = ReadU32(sizeBytes);
        // The payload is read in steps, so a size the file does not hold costs no more
        // memory than the file itself.
        payload.clear();
        uint32_t remaining = size;
        unsigned char chunk[4096];
        // Example: a size of 10000 reads 4096, 4096 and then 1808 bytes; if the file ends early,
        // the short read stops the loop and the size check refuses the block.
        while (remaining > 0) {
            const size_t want = remaining < sizeof(chunk) ? remaining : sizeof(chunk);
            const size_t got = fread(chunk, 1, want, m_pFile);
            payload.insert(payload.end(), chunk, chunk + got);
            if (got != want)
                break;
            remaining -= uint32_t(got);
        }
        if (payload.size() != size) {
            CLog::Log("Truncated font file \"%s\"", m_FileName.c_str());
            Close();
            return -1;
        }
        switch (type) {
        case 1:
        case 3:
            break;
        case 2:
            ReadCommon(payload.data(), payload.size());
            break;
        case 4:
            ReadChars(payload.data(), payload.size());
            break;
        case 5:
            ReadKerning(payload.data(), payload.size());
            break;
        default:
            CLog::Log("Unexpected block type (%d)", type);
            Close();
            return -1;
        }
    }
}

void CFontLoaderBinaryFormat::ReadCommon(const unsigned char* data, size_t size)
{
    if (size < 8)
        return;
    m_pFont->m_LineHeight = ReadI16(data);
    m_pFont->m_Base = ReadI16(data + 2);
    m_pFont->m_ScaleW = ReadI16(data + 4);
    m_pFont->m_ScaleH = ReadI16(data + 6);
}

void CFontLoaderBinaryFormat::ReadChars(const unsigned char* data, size_t size)
{
    // Only whole 34-byte records are read, so a trailing partial record is ignored; a repeated id
    // overwrites the same glyph in place.
    for (size_t at = 0; at + 34 <= size; at += 34) {
        const unsigned char* r = data + at;
        const uint32_t id = ReadU32(r);
        CFontChar* c;
        if (id <= 255) {
            if (!m_pFont->m_Chars[id])
                m_pFont->m_Chars[id] = new CFontChar;
            c = m_pFont->m_Chars[id];
        } else if (id == 0xFFFFFFFFu) {
            c = &m_pFont->m_Fallback;
        } else {
            continue;
        }
        c->x = ReadF32(r + 4);
        c->y = ReadF32(r + 8);
        c->width = ReadF32(r + 12);
        c->height = ReadF32(r + 16);
        c->xoffset = ReadF32(r + 20);
        c->yoffset = ReadF32(r + 24);
        c->xadvance = ReadF32(r + 28);
        c->page = short(r[32]);
        c->channel = ChannelMask(r[33]);
    }
}

void CFontLoaderBinaryFormat::ReadKerning(const unsigned char* data, size_t size)
{
    for (size_t at = 0; at + 12 <= size; at += 12) {
        const unsigned char* r = data + at;
        const uint32_t first = ReadU32(r);
        // Pairs are kept only when the first code already has a glyph, so a kerning block that
        // comes before the chars block loses all its pairs.
        if (first > 255 || !m_pFont->m_Chars[first])
            continue;
        std::vector<float>& pairs = m_pFont->m_Chars[first]->kerning;
        // The second code is stored as a float so that codes and amounts alternate in one vector.
        pairs.push_back(float(ReadU32(r + 4)));
        pairs.push_back(ReadF32(r + 8));
    }
}
