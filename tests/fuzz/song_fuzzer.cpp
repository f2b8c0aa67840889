// Any bytes as a song file: the sampled-file and module decoders open it or refuse
// it, and a few blocks decode; never a crash, a hang or a sanitizer finding.
#include "platform/audio/songdecoder.h"
#include "tests/fuzz/fuzzfile.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = WriteFuzzFile(data, size, ".song");
    std::vector<float> block(2 * 1024);
    for (auto open : {&platform::OpenSongStream, &platform::OpenSongModule}) {
        std::unique_ptr<platform::ISongDecoder> song = open(path.c_str());
        if (!song)
            continue;
        for (int i = 0; i < 8 && song->Read(block.data(), 1024) > 0; ++i) {
        }
    }
    return 0;
}
