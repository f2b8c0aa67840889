// libFuzzer entry: any bytes as the Cg text a scene author typed must compose and go
// through the effect layer's front end (effect-file parse, technique and sampler_state
// blanking, includes) without a crash, a hang or a sanitizer finding. The first byte
// picks the variant, the renderer kind and which texture inputs are connected with
// which dimension count and flags; the rest is the text. The shader compilers and GL
// are left out: their input is the blanked text checked here.
#include "nodes/pdtexture.h"
#include "nodes/usershadersource.h"
#include "platform/fx/cgfx_parser.h"
#include "ports/portdata.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// The shared header as a small stand-in: includes of it must resolve; any other name
// is refused, as outside the include folder.
bool ReadInclude(const std::string& name, std::string& text, std::string& error)
{
    if (name == "shader.cgh") {
        text = "#ifndef H\n#define H\nfloat _bump(float x) { return 1.0 - x * x; }\n#endif\n";
        return true;
    }
    error = "not found in the include folder";
    return false;
}

const SUserShaderVariant& PickVariant(uint8_t b)
{
    switch (b & 3) {
    case 0:
        return GetShaderNodeShaderVariant();
    case 1:
        return GetCopyTextureShaderVariant();
    case 2:
        return GetClockShaderVariant();
    default:
        return GetTextWriterShaderVariant();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t setup = data[0];
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), int(size - 1));

    static const int kDimensions[4] = {1, 2, 3, -1};
    CPDTexture sources[3];
    CPortTexture outputs[3] = {{"Texture", ""}, {"Texture", ""}, {"Texture", ""}};
    CPortTexture inputs[3] = {{"Texture1", ""}, {"Texture2", ""}, {"Texture3", ""}};
    for (int i = 0; i < 3; ++i) {
        sources[i].m_Dimensions = kDimensions[(setup >> (2 + i)) & 3];
        sources[i].m_Flags = (setup & 0x80) ? 8 | 4 : 32;
        outputs[i].m_pData = &sources[i];
        if (setup & (4 << i))
            inputs[i].ConnectTo(&outputs[i]);
    }
    const SUserShaderTexture textures[3] = {
        {"tex1", &inputs[0]}, {"tex2", &inputs[1]}, {"tex3", &inputs[2]}};
    int dimensions[3] = {};
    const QString composed = ComposeUserShaderSource(text, PickVariant(setup), textures, 3,
                                                     (setup & 0x40) ? 2 : 0, dimensions);
    if (composed.isEmpty())
        return 0;

    platform::fx::Document document;
    std::string listing;
    platform::fx::ParseEffect(composed.toStdString(), ReadInclude, document, listing);
    return 0;
}
