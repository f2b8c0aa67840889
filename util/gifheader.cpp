#include "util/gifheader.h"

bool ReadGifHeader(const QByteArray& data, SGifHeader& header)
{
    header = SGifHeader();
    const int64_t size = data.size();
    const auto byte = [&data, size](int64_t at) {
        return at < size ? int64_t(uint8_t(data[int(at)])) : -1;
    };
    const auto word = [&byte](int64_t at) { return byte(at) | byte(at + 1) << 8; };
    // Signature (6 bytes), then the logical screen: width, height, flags and two more.
    if (size < 13)
        return false;
    header.m_ScreenWidth = word(6);
    header.m_ScreenHeight = word(8);
    int64_t at = 13;
    if (byte(10) & 0x80)
        at += int64_t(3) << ((byte(10) & 7) + 1); // the global colour table
    // Extensions: an introducer and a label, then data sub-blocks up to an empty one.
    while (byte(at) == 0x21) {
        at += 2;
        while (at < size && byte(at) != 0)
            at += 1 + byte(at);
        ++at;
    }
    if (at >= size)
        return true;
    // An image descriptor: its introducer, then left, top, width and height.
    if (byte(at) != 0x2C || at + 9 > size) {
        header.m_Stop = SGifHeader::kOtherBlock;
        return true;
    }
    header.m_Stop = SGifHeader::kFrame;
    header.m_FrameLeft = word(at + 1);
    header.m_FrameTop = word(at + 3);
    header.m_FrameWidth = word(at + 5);
    header.m_FrameHeight = word(at + 7);
    return true;
}
