/*
 * Holds the back-end-independent parts of CRender: vertex stride and primitive count tables, the
 * aspect ratio, accessors into the render context, and the full-screen quad. The quad's two vertex
 * buffers, one with normal and one with upside-down texture coordinates, are built on first draw
 * and dropped by ReleaseDeviceObjects.
 */
#include "render/render.h"

#include "app/log.h"
#include "render/rendercontext.h"
#include "render/vertexbuffer.h"
#include "util/matrix.h"

// Byte sizes of the interleaved layouts. For example, VBF_PNTC is position, normal and texcoord (8
// floats, 32 bytes) plus 4 colour bytes, which makes 36.
int GetVertexStride(int format)
{
    switch (format) {
    case VBF_PNTC:
        return 36;
    case VBF_PC:
        return 16;
    case VBF_PNTBTC:
        return 64;
    case VBF_PCS:
        return 20;
    default:
        return 0;
    }
}

// For example, 2 triangles as a list read 6 vertices and as a strip read 4.
int GetPrimitiveVertexCount(int type, int count)
{
    switch (type) {
    case PT_PointList:
    case PT_PointSprite:
        return count;
    case PT_LineList:
        return 2 * count;
    case PT_LineStrip:
        return count + 1;
    case PT_TriangleList:
        return 3 * count;
    case PT_TriangleStrip:
        return count + 2;
    default:
        return -1;
    }
}

CRender::CRender()
{
    MatrixIdentity(m_Projection);
}

CRender::~CRender() = default;

float CRender::GetAspectRatio()
{
    int w = m_VirtualScreen.right - m_VirtualScreen.left;
    int h = m_VirtualScreen.bottom - m_VirtualScreen.top;
    // An empty virtual screen would divide by zero, so the 16/9 default is returned.
    if (w == 0 || h == 0)
        return 16.0f / 9.0f;
    return static_cast<float>(w) / static_cast<float>(h);
}

int CRender::CreateWin(HWND, HWND*)
{
    // The base class makes no preview windows and reports failure.
    return -1;
}

void CRender::Cleanup3DEnvironment()
{
    ReleaseDeviceObjects();
}

void CRender::ReleaseDeviceObjects()
{
    SDeviceObjects* dObjs = &m_DeviceObjects[GetDeviceIndex()];
    if (dObjs->m_VertexBuffer)
        dObjs->m_VertexBuffer->Release();
    // Nulled pointers make DrawFullscreenQuad see the quad as missing and rebuild it.
    dObjs->m_VertexBuffer = nullptr;
    if (dObjs->m_VertexBufferUpsideDown)
        dObjs->m_VertexBufferUpsideDown->Release();
    dObjs->m_VertexBufferUpsideDown = nullptr;
}

CTextureManager* CRender::GetTextureManager() const
{
    return m_pRenderContext ? m_pRenderContext->m_pTextureManager : nullptr;
}

CRenderStateManager* CRender::GetRenderStateManager() const
{
    return m_pRenderContext ? m_pRenderContext->m_pRenderStateManager : nullptr;
}

bool CRender::IsFramebufferBound() const
{
    return m_pRenderContext && m_pRenderContext->m_BoundFramebuffer != 0;
}

namespace {
// Two triangles over -1..1; v runs 1 at the bottom to 0 at the top (flipped when asked).
bool FillQuad(CVertexBuffer* vb, bool upsideDown)
{
    auto* v = static_cast<SVertexPNTBTC*>(vb->Lock());
    if (!v)
        return false;
    // Two triangles sharing the (-1,-1) to (1,1) diagonal.
    static const float kCorners[6][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    for (int i = 0; i < 6; ++i) {
        SVertexPNTBTC& q = v[i];
        q.x = kCorners[i][0];
        q.y = kCorners[i][1];
        q.z = 0.0f;
        q.r = q.g = q.b = q.a = 255;
        // u is 0 on the left edge and 1 on the right; v is 1 at the bottom and 0 at the top,
        // swapped when upsideDown.
        q.u = q.x < 0 ? 0.0f : 1.0f;
        float vv = q.y < 0 ? 1.0f : 0.0f;
        q.v = upsideDown ? 1.0f - vv : vv;
        q.nx = 0.0f;
        q.ny = 0.0f;
        q.nz = -1.0f;
        q.tx = 1.0f;
        q.ty = 0.0f;
        q.tz = 0.0f;
        q.bx = 0.0f;
        q.by = 1.0f;
        q.bz = 0.0f;
        q.unused = 0;
    }
    vb->Unlock();
    return true;
}
} // namespace

bool CRender::DrawFullscreenQuad()
{
    SDeviceObjects* dObjs = &m_DeviceObjects[GetDeviceIndex()];
    // If either buffer is missing, both are released and rebuilt, so the pair is always made
    // together.
    if (!dObjs->m_VertexBuffer || !dObjs->m_VertexBufferUpsideDown) {
        ReleaseDeviceObjects();
        GLIMRA_CHECK(dObjs->m_VertexBuffer = CreateVertexBuffer(6, 0, VBF_PNTBTC), "render\\render",
                     44);
        FillQuad(dObjs->m_VertexBuffer, false);
        GLIMRA_CHECK(dObjs->m_VertexBufferUpsideDown = CreateVertexBuffer(6, 0, VBF_PNTBTC),
                     "render\\render", 69);
        FillQuad(dObjs->m_VertexBufferUpsideDown, true);
    }
    // While a framebuffer is bound, the quad takes the flipped texture coordinates, as the
    // projection and culling flip too.
    SetVertexBuffer(IsFramebufferBound() ? dObjs->m_VertexBufferUpsideDown : dObjs->m_VertexBuffer);
    return DrawPrimitive(PT_TriangleList, 0, 2);
}
