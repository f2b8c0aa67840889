/*
 * Implements the GL drawing back end on top of the shared window and context handling. The camera
 * and viewport fractions become a projection matrix and a GL viewport. SetVertexBuffer and
 * SetIndexBuffer only store pointers, which the draw calls read later, so buffers must be set
 * before drawing and stay alive until then. Each draw activates the render state manager, when
 * there is one, then binds the stored vertex layout (and index buffer) around a single GL draw
 * call. The world and view matrices are kept as copies inside the object.
 */
#include "renderogl/renderogl.h"

#include "app/log.h"
#include "render/rendercontext.h"
#include "renderogl/fxmanagerogl.h"
#include "renderogl/gl.h"
#include "renderogl/indexbufferogl.h"
#include "renderogl/renderstatemanagerogl.h"
#include "renderogl/vertexbufferogl.h"
#include "util/matrix.h"

#include <cstring>

namespace {
// Point sprites draw as plain points; DrawPrimitive switches the sprite state on around the call.
// Unknown types fall back to points.
GLenum ModeOf(int type)
{
    switch (type) {
    case PT_PointList:
    case PT_PointSprite:
        return GL_POINTS;
    case PT_LineList:
        return GL_LINES;
    case PT_LineStrip:
        return GL_LINE_STRIP;
    case PT_TriangleList:
        return GL_TRIANGLES;
    case PT_TriangleStrip:
        return GL_TRIANGLE_STRIP;
    default:
        return GL_POINTS;
    }
}

CPixelRect ToPixelRect(const RECT& r)
{
    return CPixelRect{r.left, r.top, r.right, r.bottom};
}
} // namespace

CRenderOGL::CRenderOGL(HINSTANCE hInstance, CUserApp3d* userApp)
    : CRenderOGLBase(hInstance, userApp)
{
    m_DeviceKind = 2;
    CFxManagerOGL::Register();
    MatrixIdentity(m_View);
    MatrixIdentity(m_World);
}

CRenderOGL::~CRenderOGL() = default;

void CRenderOGL::ComputeViewport(int W, int H, float x, float y, float width, float height,
                                 int* out)
{
    // Fractions are truncated toward zero. Example: W=800, x=0.25, width=1.0 gives left 200 and w
    // 800, clipped to 600 so the viewport ends at the section's right edge.
    int left = static_cast<int>(W * x);
    int bottom = static_cast<int>(H * y);
    int w = static_cast<int>(W * width);
    int h = static_cast<int>(H * height);
    if (left + w > W)
        w = W - left;
    if (bottom + h > H)
        h = H - bottom;
    out[0] = left;
    out[1] = bottom;
    out[2] = w;
    out[3] = h;
}

void CRenderOGL::SetViewport(float x, float y, float width, float height)
{
    int v[4];
    ComputeViewport(GetWidth(), GetHeight(), x, y, width, height, v);
    glViewport(v[0], v[1], v[2], v[3]);
}

void CRenderOGL::SetCamera(const CCamera& camera)
{
    m_Camera = camera;
    // The projection uses the section and virtual screen current at this call, that is, those of
    // the window switched to last.
    BuildProjection(m_Projection, ToPixelRect(m_CurrentSection), ToPixelRect(m_VirtualScreen),
                    IsFramebufferBound(), camera.m_Fov, camera.m_Near, camera.m_Far,
                    camera.m_ProjectionKind);
    SetTransform(TS_Projection, m_Projection);
    SetTransform(TS_View, camera.m_View);
}

CVertexBuffer* CRenderOGL::CreateVertexBuffer(int count, int flags, int format)
{
    if (GetVertexStride(format) == 0) {
        // A buffer without a layout could only be drawn with garbage attributes.
        CLog::LogError("CreateVertexBuffer: unknown vertex format %d", format);
        return nullptr;
    }
    // A count of zero passes both checks and makes a buffer.
    if (count < 0) {
        CLog::LogError("CreateVertexBuffer: negative vertex count %d", count);
        return nullptr;
    }
    return new CVertexBufferOGL(count, flags, format, m_pRenderContext);
}

bool CRenderOGL::SetVertexBuffer(CVertexBuffer* buffer)
{
    m_pVertexBuffer = buffer;
    return true;
}

CIndexBuffer* CRenderOGL::CreateIndexBuffer(int count, int flags)
{
    if (count < 0) {
        CLog::LogError("CreateIndexBuffer: negative index count %d", count);
        return nullptr;
    }
    return new CIndexBufferOGL(count, flags, m_pRenderContext);
}

bool CRenderOGL::SetIndexBuffer(CIndexBuffer* buffer)
{
    m_pIndexBuffer = buffer;
    return true;
}

void CRenderOGL::Finish()
{
    glFinish();
}

bool CRenderOGL::Clear(const float* color, float depth, int flags)
{
    GLbitfield mask = 0;
    if (flags & CF_Depth) {
        glClearDepth(depth);
        // A depth clear needs the depth mask on.
        if (CRenderStateManager* states = GetRenderStateManager()) {
            states->SetFlags(RS_DepthWrite);
            states->Activate();
        } else {
            glDepthMask(GL_TRUE);
        }
        mask = GL_DEPTH_BUFFER_BIT;
    }
    if (flags & CF_Color)
        mask |= GL_COLOR_BUFFER_BIT;
    glClearColor(color[0], color[1], color[2], color[3]);
    // The stencil bit is always added, whatever the flags are; with neither flag set, only stencil
    // is cleared. The clear colour is set even when colour is not cleared.
    glClear(mask | GL_STENCIL_BUFFER_BIT);
    return true;
}

void CRenderOGL::SetTransform(int kind, const float* matrix)
{
    if (kind == TS_World)
        std::memcpy(m_World, matrix, sizeof(m_World));
    else if (kind == TS_View)
        std::memcpy(m_View, matrix, sizeof(m_View));
}

float* CRenderOGL::GetTransform(int kind)
{
    // Any kind other than TS_View, projection included, returns the world matrix.
    return kind == TS_View ? m_View : m_World;
}

bool CRenderOGL::DrawPrimitive(int type, int firstVertex, int primitiveCount)
{
    auto* vb = static_cast<CVertexBufferOGL*>(m_pVertexBuffer);
    int vertices = GetPrimitiveVertexCount(type, primitiveCount);
    // A missing buffer, or a count that yields no vertices, draws nothing but still reports
    // success.
    if (!vb || vertices <= 0)
        return true;
    bool sprite = type == PT_PointSprite;
    if (sprite) {
        glEnable(GL_POINT_SPRITE);
        // Coordinate replacement has GL spread texture coordinates across each point. Program
        // point size lets the vertex program set the size of each point.
        glTexEnvf(GL_POINT_SPRITE, GL_COORD_REPLACE, 1.0f);
        glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
    }
    if (CRenderStateManager* states = GetRenderStateManager())
        states->Activate();
    vb->BindLayout();
    glDrawArrays(ModeOf(type), firstVertex, vertices);
    GLIMRA_GL_CHECK("glDrawArrays");
    vb->UnbindLayout();
    if (sprite) {
        glDisable(GL_VERTEX_PROGRAM_POINT_SIZE);
        glDisable(GL_POINT_SPRITE);
    }
    return true;
}

bool CRenderOGL::DrawIndexedPrimitive(int type, int, int primitiveCount, int instanceCount)
{
    auto* vb = static_cast<CVertexBufferOGL*>(m_pVertexBuffer);
    auto* ib = static_cast<CIndexBufferOGL*>(m_pIndexBuffer);
    // For point sprites, primitiveCount is used directly as the index count. Other types convert
    // primitives to indices the same way DrawPrimitive converts them to vertices.
    int indices =
        type == PT_PointSprite ? primitiveCount : GetPrimitiveVertexCount(type, primitiveCount);
    if (!vb || !ib || indices <= 0)
        return true;
    if (CRenderStateManager* states = GetRenderStateManager())
        states->Activate();
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib->m_Buffer);
    vb->BindLayout();
    GLenum indexType = ib->Is32Bit() ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
    // The null offset means indices are read from the start of the bound element buffer. The
    // instanced call is used only for two or more instances.
    if (instanceCount > 1)
        glDrawElementsInstanced(ModeOf(type), indices, indexType, nullptr, instanceCount);
    else
        glDrawElements(ModeOf(type), indices, indexType, nullptr);
    GLIMRA_GL_CHECK("glDrawElements");
    vb->UnbindLayout();
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    return true;
}
