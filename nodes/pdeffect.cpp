/*
 * Builds pieces of effect text: sampler declarations appended only when a shader source names the
 * sampler. AppendSamplerDeclaration follows a Texture input to its connected source, derives a
 * declaration from that texture's dimension and flags, and hands it to AppendDeclarationIfUsed.
 * That function scans the source for an occurrence whose next character ends the word.
 * AppendNoiseSamplerDeclarations does the same for the fixed noise table.
 */
#include "nodes/pdeffect.h"

#include "nodes/pdtexture.h"
#include "ports/portdata.h"

namespace {

// Tests the UTF-16 code unit, so any non-ASCII character counts as a separator after an
// identifier.
bool IsAsciiAlnum(QChar c)
{
    const ushort u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

} // namespace

const SSamplerDeclaration g_NoiseSamplerDeclarations[kNoiseSamplerCount] = {
    {"gFastPerlinNoiseSampler",
     "sampler3D gFastPerlinNoiseSampler = sampler_state { MinFilter = Linear; MagFilter = "
     "Linear; WrapS = Repeat; WrapT = Repeat; WrapR = Repeat; };\n"},
    {"gPermutation1dSampler",
     "sampler1D gPermutation1dSampler = sampler_state { MinFilter = Point; MagFilter = Point; "
     "WrapS = Repeat; };\n"},
    {"gPermutation2dSampler",
     "sampler2D gPermutation2dSampler = sampler_state { MinFilter = Point; MagFilter = Point; "
     "WrapS = Repeat; WrapT = Repeat; };\n"},
};

void AppendDeclarationIfUsed(const QString& source, QString& output, const QString& identifier,
                             const QString& declaration, int start)
{
    // An empty identifier would be found at every position without ever moving on.
    if (identifier.isEmpty())
        return;
    // A negative start is clamped to 0.
    int at = source.indexOf(identifier, start < 0 ? 0 : start, Qt::CaseSensitive);
    while (at >= 0) {
        const int after = at + identifier.size();
        // For example, with identifier gFoo in "gFooBar(gFoo)", the hit at 0 is followed by B and
        // skipped. The search resumes at 4 and finds 8, and the ')' after it appends the
        // declaration once.
        if (after >= source.size() || !IsAsciiAlnum(source.at(after))) {
            output += declaration;
            return;
        }
        at = source.indexOf(identifier, after, Qt::CaseSensitive);
    }
}

int AppendSamplerDeclaration(const QString& source, QString& output, const CPortTexture* port,
                             const QString& samplerName)
{
    if (!port || !port->IsConnected())
        return 0;
    const CPort* sourcePort = port->GetSource();
    // The type test makes the static_cast below valid only for Texture ports.
    if (sourcePort->m_Type != EPT_Texture)
        return 0;
    const CPDTexture* texture = static_cast<const CPortTexture*>(sourcePort)->m_pData;
    if (!texture)
        return 0;
    const int dimension = texture->m_Dimensions;
    // A sampler the user declared with its own states is left to the user.
    if (source.contains(samplerName + QStringLiteral(" = sampler_state")))
        return dimension;

    QString declaration;
    // A dimension of -1 (cube map) gets a samplerCUBE that clamps on all three axes.
    if (dimension == -1) {
        declaration =
            QStringLiteral("samplerCUBE %1 = sampler_state { MinFilter = Linear; MagFilter = "
                           "Linear; AddressU = ClampToEdge; AddressV = ClampToEdge;  AddressW = "
                           "ClampToEdge; };\n")
                .arg(samplerName);
    } else {
        const int flags = texture->m_Flags;
        const QString minFilter =
            (flags & 0x8) ? QStringLiteral("LinearMipMapLinear") : QStringLiteral("Linear");
        const QString address =
            (flags & (0x4 | 0x20)) ? QStringLiteral("ClampToEdge") : QStringLiteral("Repeat");
        // For example, a 2D texture with flag 0x8 and neither clamp flag gives "sampler2D name =
        // sampler_state { MinFilter = LinearMipMapLinear; MagFilter = Linear; AddressU = Repeat;
        // AddressV = Repeat; };".
        declaration = QStringLiteral("sampler%1D %2 = sampler_state { MinFilter = %3; MagFilter "
                                     "= %4; AddressU = %5; AddressV = %5; };\n")
                          .arg(QString::number(dimension), samplerName, minFilter,
                               QStringLiteral("Linear"), address);
    }
    AppendDeclarationIfUsed(source, output, samplerName, declaration, 0);
    return dimension;
}

void AppendNoiseSamplerDeclarations(const QString& source, QString& output)
{
    // fromLatin1 turns the table's char strings into QStrings for the search.
    for (const SSamplerDeclaration& d : g_NoiseSamplerDeclarations)
        AppendDeclarationIfUsed(source, output, QString::fromLatin1(d.identifier),
                                QString::fromLatin1(d.declaration), 0);
}
