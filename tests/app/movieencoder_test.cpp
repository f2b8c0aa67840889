// The movie encoder's threads: the bound on frames in flight and the order frames come
// out in.
#include "app/movieencoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int kWidth = 16, kHeight = 8;

platform::BITMAPINFOHEADER Format()
{
    platform::BITMAPINFOHEADER format;
    format.biSize = 40;
    format.biWidth = kWidth;
    format.biHeight = kHeight;
    format.biPlanes = 1;
    format.biBitCount = 24;
    format.biCompression = platform::BI_RGB;
    format.biSizeImage = uint32_t(kWidth * 3) * kHeight;
    return format;
}

// A frame of one grey level.
std::vector<uint8_t> Frame(uint8_t level)
{
    return std::vector<uint8_t>(size_t(kWidth * 3) * kHeight, level);
}

} // namespace

TEST(MovieEncoder, FramesInFlightStayWithinTheBoundAndComeOutInOrder)
{
    CMovieEncoder encoder(Format(), 75, 2, 3);
    std::vector<std::vector<uint8_t>> frames;
    for (const uint8_t level : {10, 120, 250}) {
        ASSERT_TRUE(encoder.HasRoom()) << int(level);
        frames.push_back(Frame(level));
        encoder.Submit(frames.back().data(), frames.back().size());
    }
    // Frames count until they are taken, encoded or not.
    EXPECT_EQ(encoder.Pending(), 3);
    EXPECT_FALSE(encoder.HasRoom());

    // Taken in the order they went in: the same bytes as each frame encoded alone.
    for (size_t i = 0; i < frames.size(); ++i) {
        CMovieEncoder alone(Format(), 75, 1, 1);
        alone.Submit(frames[i].data(), frames[i].size());
        std::vector<uint8_t> expected, taken;
        platform::AVIRESULT result = platform::AVIERR_OK;
        ASSERT_TRUE(alone.Take(&expected, &result, true));
        ASSERT_TRUE(encoder.Take(&taken, &result, true)) << i;
        EXPECT_EQ(result, platform::AVIERR_OK) << i;
        EXPECT_EQ(taken, expected) << i;
        EXPECT_TRUE(encoder.HasRoom()) << i;
    }
    std::vector<uint8_t> none;
    platform::AVIRESULT result = platform::AVIERR_OK;
    EXPECT_FALSE(encoder.Take(&none, &result, true));
}
