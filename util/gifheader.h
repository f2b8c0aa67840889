#pragma once
// What a GIF file announces before its first frame's pixels: the logical screen and the
// first image descriptor. GIF readers allocate their canvas from these, so the size
// checks read them from the bytes first. The signature is not checked: a reader chosen
// by the file name reads on without it.
#include <QByteArray>

#include <cstdint>

struct SGifHeader {
    enum EStop { kEnd, kFrame, kOtherBlock }; // what the walk past the extensions met
    int64_t m_ScreenWidth = 0;
    int64_t m_ScreenHeight = 0;
    EStop m_Stop = kEnd;
    // The first frame, when m_Stop is kFrame.
    int64_t m_FrameLeft = 0;
    int64_t m_FrameTop = 0;
    int64_t m_FrameWidth = 0;
    int64_t m_FrameHeight = 0;
};

// Skips the global colour table and the extension blocks up to the first block of
// another kind. False when the bytes end inside the logical screen.
bool ReadGifHeader(const QByteArray& data, SGifHeader& header);
