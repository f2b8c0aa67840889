#include "nodes/texture/texturesize.h"

#include "app/log.h"
#include "ports/types/portint.h"
#include "render/render.h"
#include "render/texturemanager.h"
#include "scene/frameinfo.h"

STextureShape TextureShapeFor(int width, int height, int depth)
{
    STextureShape shape;
    shape.m_Width = width;
    // Sizes from connections can be 0: a height or depth of 0 counts as 1, as the
    // texture manager counts it, so that the texture made has the texels the node fills
    // (a height of 0 with a depth of 16 made a 1D texture filled as a volume). Negative
    // sizes keep their shape and are refused by the budget.
    if (height == 1 || height == 0) {
        shape.m_Dimensions = 1;
    } else if (depth == 1 || depth == 0) {
        shape.m_Height = height;
        shape.m_Dimensions = 2;
    } else {
        shape.m_Height = height;
        shape.m_Depth = depth;
        shape.m_Dimensions = 3;
    }
    return shape;
}

bool CTextureBudget::Allows(const char* what, const char* description, int64_t elements,
                            int64_t elementBytes)
{
    const bool ok = elements >= 0 && elements <= m_MaxElements &&
                    elements <= kMaxBytes / (elementBytes > 0 ? elementBytes : 1);
    if (ok) {
        m_Logged = false;
        return true;
    }
    if (!m_Logged)
        CLog::Log("%s: %s refused: outside the size budget", what, description);
    m_Logged = true;
    return false;
}

bool CTextureBudget::AllowsTexture(const char* what, int64_t w, int64_t h, int64_t d)
{
    // Sizes that reach a node through a connection are not clamped by the ports.
    const bool valid = w >= 1 && h >= 0 && d >= 0;
    const QByteArray text = QString("texture of %1x%2x%3 texels").arg(w).arg(h).arg(d).toUtf8();
    const int64_t texels = valid ? BudgetMul(BudgetMul(w, h > 0 ? h : 1), d > 0 ? d : 1) : -1;
    return Allows(what, text.constData(), texels, 4);
}

void AddTextureSizeNames(CPortInt* port, int from)
{
    for (int v = from; v <= 4096; v *= 2)
        port->AddNamedValue(v, QString::number(v));
}

bool PoolCouldGiveTexture(const CFrameInfo* frame, int width, int height, int depth)
{
    CTextureManager* manager =
        frame && frame->m_pRender ? frame->m_pRender->GetTextureManager() : nullptr;
    return !manager || manager->CouldMakeTexture(width, height, depth, TF_A8R8G8B8, TT_Normal);
}
