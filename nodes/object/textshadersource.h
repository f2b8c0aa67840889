#pragma once
// The effect text of the Clock and TextWriter nodes around a scene author's shader: the
// noise and permutation samplers, the include of "shader.cgh", declarations of the
// engine-supplied inputs the text uses, samplers for the two texture inputs, the font
// sampler, the short vertex input (pos, col, tex) and the default GLSL technique.
//
// This is the text nodes' variant of the user-shader composition that the Shader node
// also uses (BuildUserShaderSource); CTextEffect::Restore is the one caller, so moving to
// the shared composition changes that call only.
#include <QString>

class CPortTexture;

// The composed effect text for `text` (empty for an empty text). dimensions[0] and [1]
// receive the dimension counts that tex1 and tex2 were declared for (0: none).
QString ComposeTextShaderSource(const QString& text, const CPortTexture* texture1,
                                const CPortTexture* texture2, int* dimensions);
