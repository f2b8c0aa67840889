// Hidden temporary names fit the folder's longest name whatever the name they stand for,
// keeping as much of it as fits, and never cut a character in two.
#include "platform/temporaryfile.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TemporaryFileTest, TheNameIsCutToFitAndNeverInsideACharacter)
{
    // One case: a display label for the trace, the name to shorten, and the byte length of each of
    // its characters, which the cut must keep whole.
    struct SName {
        const char* what;
        std::string name;
        int characterBytes;
    };
    // 100 characters of three bytes each, 300 bytes in all, so the name must be cut whatever the
    // tail.
    std::string euros;
    for (int i = 0; i < 100; ++i)
        euros += "\xe2\x82\xac";
    // 150 characters of two bytes each, again 300 bytes.
    std::string accents;
    for (int i = 0; i < 150; ++i)
        accents += "\xc3\xa9";
    const SName names[] = {
        {"short", "movie.avi", 1},
        {"255 bytes", std::string(251, 'm') + ".avi", 1},
        {"two-byte characters", accents, 2},
        {"three-byte characters", euros, 3},
    };
    for (const SName& n : names) {
        // The extremes give the shortest tail, ".1-0.part" (9 bytes), and the longest,
        // ".2147483647-4294967295.part" (27 bytes).
        for (const pid_t pid : {1, 12345, 2147483647}) {
            for (const unsigned number : {0u, 4294967295u}) {
                SCOPED_TRACE(testing::Message() << n.what << ", pid " << pid << ", " << number);
                const std::string tail =
                    "." + std::to_string(pid) + "-" + std::to_string(number) + ".part";
                const std::string name =
                    platform::TemporaryFileName(n.name, pid, number, ".part", 255);
                ASSERT_LE(name.size(), 255u);
                ASSERT_EQ(name.substr(name.size() - tail.size()), tail);
                ASSERT_EQ(name[0], '.');
                // What is left between the leading dot and the tail is the part of the original
                // name that was kept.
                const std::string kept = name.substr(1, name.size() - 1 - tail.size());
                EXPECT_EQ(n.name.compare(0, kept.size(), kept), 0) << "the name's beginning";
                EXPECT_EQ(kept.size() % size_t(n.characterBytes), 0u) << "whole characters";
                if (kept.size() < n.name.size()) {
                    // Only checked when something was cut: one more character must not fit. With
                    // two-byte characters and the 27-byte tail, 255 - 1 - 27 = 227 bytes are free,
                    // so 226 are kept, and 226 + 2 + 27 + 1 = 256 > 255.
                    EXPECT_GT(kept.size() + size_t(n.characterBytes) + tail.size() + 1, 255u)
                        << "as much as fits";
                }
            }
        }
    }
}

} // namespace
