// Any bytes as an image file through CImage (FreeImage's readers): a picture or a
// refusal, never a crash or a sanitizer finding.
#include "app/image.h"
#include "tests/fuzz/fuzzfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        CImage::InstallErrorHandler();
        return true;
    }();
    (void)quiet;
    const std::string path = WriteFuzzFile(data, size, ".img");
    CImage image;
    if (image.Load(QString::fromStdString(path))) {
        if (image.GetWidth() <= 0 || image.GetHeight() <= 0 || image.GetPitch() <= 0)
            __builtin_trap();
    }
    return 0;
}
