// Any bytes as config.xml: read as far as they are sound, values kept in range,
// never a crash, a hang or a sanitizer finding.
#include "app/cfg.h"
#include "tests/fuzz/fuzzfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = WriteFuzzFile(data, size, ".xml");
    CCfg cfg;
    if (cfg.Load(QString::fromStdString(path))) {
        // What a reader of the settings sizes from them stays finite and bounded.
        if (!(cfg.RenderTargetWidth >= 0.0 && cfg.RenderTargetWidth <= 16384.0))
            __builtin_trap();
        if (!(cfg.TransitionTime >= 0.0f && cfg.TransitionTime <= 3600.0f))
            __builtin_trap();
    }
    return 0;
}
