// libFuzzer entry: any bytes as an image file must decode or be refused, never crash,
// hang or allocate past the size checks. Each input goes through FreeImage (format
// from the content, else from the name) and through Qt's readers (format from the
// name, else from the content), the two readers of the FileTexture node, with a name
// chosen by the first byte.
#include "nodes/texture/imagedecode.h"

#include <QByteArray>
#include <QString>

#include <FreeImage.h>

#include <cstddef>
#include <cstdint>

namespace {
void Quiet(FREE_IMAGE_FORMAT, const char*) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char* const names[] = {"a.png", "a.jpg", "a.bmp", "a.tga",
                                        "a.gif", "a.dds", "a.ppm", "a"};
    FreeImage_SetOutputMessage(Quiet);
    const QString name = QString::fromLatin1(names[size ? data[0] % 8 : 0]);
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    // The checks are the same at any limit; a small one keeps images that decode
    // (a few bytes can announce 2^24 pixels of one colour) quick to run.
    const int64_t limit = int64_t(1) << 18;
    SDecodedImage image;
    if (CImageDecode::DecodeWithFreeImage(bytes, name, image, true, limit) &&
        image.m_Texels.size() != size_t(image.m_Width) * size_t(image.m_Height))
        __builtin_trap();
    if (CImageDecode::DecodeWithQt(bytes, name, image, limit) &&
        image.m_Texels.size() != size_t(image.m_Width) * size_t(image.m_Height))
        __builtin_trap();
    return 0;
}
