#pragma once
// CRender: the device interface through which the whole engine draws (buffers, transforms,
// render states, textures and render targets), shaped like a Direct3D device: vertex and
// index buffers with Lock/Unlock, primitive types counted in primitives, a world and a
// view transform. The chain is CRender -> CRenderWin (windows and monitors) ->
// CRenderOGLBase (pixel format, the one GL context, presenting) -> CRenderOGL (drawing).
//
// Main thread only; drawing calls need the GL context that SwitchToRenderWindow made
// current. Matrices are 16 floats, row-major, for row vectors (see util/matrix.h).
#include "app/runmode.h"
#include "platform/window/wintypes.h"
#include "util/vector.h"

#include <cstdint>
#include <cstring>

class CCamera;
class CIndexBuffer;
class CRenderContext;
class CRenderScreen;
class CRenderStateManager;
class CTextureManager;
class CVertexBuffer;

// Vertex formats. Attributes sit at fixed generic indices that the effects declare:
// position 0, normal 2, colour 3 (4 bytes R, G, B, A, normalised), point size 6,
// texture coordinate 8, tangent 14, binormal 15.
//   VBF_PNTC   (36): position@0, normal@12, texcoord@24, colour@32
//   VBF_PC     (16): position@0, colour@12
//   VBF_PNTBTC (64): position@0, colour@12, texcoord@16, normal@24, tangent@36,
//                    binormal@48, bytes 60..63 unused
//   VBF_PCS    (20): position@0, colour@12, point size@16
enum EVertexFormat { VBF_PNTC = 1, VBF_PC = 2, VBF_PNTBTC = 3, VBF_PCS = 4 };
enum EBufferFlags { VBF_DYNAMIC = 1, IBF_DYNAMIC = 1 };

enum EPrimitiveType {
    PT_PointList = 1,     // vertices = count
    PT_LineList = 2,      // 2 x count
    PT_LineStrip = 3,     // count + 1
    PT_TriangleList = 4,  // 3 x count
    PT_TriangleStrip = 5, // count + 2
    PT_PointSprite = 6    // points drawn as sprites; vertices = count
};

enum EClearFlags { CF_Color = 1, CF_Depth = 2 };
enum ETransformKind { TS_World = 0, TS_View = 1, TS_Projection = 2 };

// Interleaved layout of a vertex format: stride 0 for a format that does not exist.
int GetVertexStride(int format);
// Vertices (or indices) that a draw of `count` primitives of this type reads; -1 for an
// unknown type.
int GetPrimitiveVertexCount(int type, int count);

// Screen-filling quad vertex (VBF_PNTBTC).
struct SVertexPNTBTC {
    float x, y, z;
    unsigned char r, g, b, a;
    float u, v;
    float nx, ny, nz;
    float tx, ty, tz;
    float bx, by, bz;
    unsigned int unused;
};
static_assert(sizeof(SVertexPNTBTC) == 64, "VBF_PNTBTC is 64 bytes");

// Fills one vertex; the packed colour is 0xAABBGGRR (red in the lowest byte).
inline void SetVertexPNTBTC(SVertexPNTBTC& v, const CVector3& position, uint32_t color, float u,
                            float tv, const CVector3& normal, const CVector3& tangent,
                            const CVector3& binormal)
{
    v.x = position.x;
    v.y = position.y;
    v.z = position.z;
    std::memcpy(&v.r, &color, 4);
    v.u = u;
    v.v = tv;
    v.nx = normal.x;
    v.ny = normal.y;
    v.nz = normal.z;
    v.tx = tangent.x;
    v.ty = tangent.y;
    v.tz = tangent.z;
    v.bx = binormal.x;
    v.by = binormal.y;
    v.bz = binormal.z;
    v.unused = 0;
}

class CRender {
public:
    CRender();
    virtual ~CRender();

    // Viewport from fractions of the current render section, measured from its lower-left.
    virtual void SetViewport(float x, float y, float width, float height) = 0;
    virtual CCamera* GetCamera() = 0;
    virtual void SetCamera(const CCamera& camera) = 0;
    // The caller owns the buffer and frees it with Release. Null for an unknown format.
    virtual CVertexBuffer* CreateVertexBuffer(int count, int flags, int format) = 0;
    virtual bool SetVertexBuffer(CVertexBuffer* buffer) = 0;
    virtual CIndexBuffer* CreateIndexBuffer(int count, int flags) = 0;
    virtual bool SetIndexBuffer(CIndexBuffer* buffer) = 0;
    // colour: RGBA. The stencil buffer is cleared by every call.
    virtual bool Clear(const float* color, float depth, int flags) = 0;
    virtual void SetTransform(int kind, const float* matrix) = 0;
    virtual float* GetTransform(int kind) = 0;
    // Width / height of the virtual screen; 16/9 while it is empty.
    virtual float GetAspectRatio();
    virtual bool DrawPrimitive(int type, int firstVertex, int primitiveCount) = 0;
    // vertexCount is not used (the Direct3D shape of the call). Instance counts above 1
    // draw instanced.
    virtual bool DrawIndexedPrimitive(int type, int vertexCount, int primitiveCount,
                                      int instanceCount) = 0;
    // A quad over the viewport (positions -1..1); drawn with the upside-down texture
    // coordinates while a render target is bound. Transform and effect are the caller's.
    virtual bool DrawFullscreenQuad();
    // Waits until the device has carried out every draw issued so far (a software
    // rasteriser may still be filling the pixels of draws long returned).
    virtual void Finish() {}
    // The preview windows of a host; returns the number of windows, -1 on failure.
    virtual int CreateWin(HWND parent, HWND* lastWindow);
    virtual bool Init() = 0;
    virtual void RefreshMonitorRects() = 0;
    virtual void RefreshMonitorLayout() = 0;
    virtual bool Render3DEnvironment(bool black) = 0;
    // Releases the full-screen quad buffers (the back end also drops its windows).
    virtual void Cleanup3DEnvironment();
    virtual bool IsDeviceOk() = 0;
    virtual bool CreateScreen(ERunMode mode, HWND parent, bool visible) = 0;
    virtual void DestroyScreen() = 0;
    virtual bool Initialize3DEnvironment(ERunMode mode) = 0;
    virtual bool SwitchToDevice(int index) = 0;

    CTextureManager* GetTextureManager() const;
    CRenderContext* GetRenderContext() const { return m_pRenderContext; }
    CRenderStateManager* GetRenderStateManager() const;
    int GetDeviceIndex() const { return 0; }
    // Size of the current render section in pixels.
    int GetWidth() const { return m_CurrentSection.right - m_CurrentSection.left; }
    int GetHeight() const { return m_CurrentSection.bottom - m_CurrentSection.top; }
    // True while a render target is bound (drawing goes into a framebuffer).
    bool IsFramebufferBound() const;

    // Per-device objects (only device 0 exists).
    struct SDeviceObjects {
        CVertexBuffer* m_VertexBuffer = nullptr;
        CVertexBuffer* m_VertexBufferUpsideDown = nullptr;
    };

    int m_DeviceKind = 0; // 2 for OpenGL
    float m_Projection[16];
    RECT m_VirtualScreen;      // the rectangle the whole picture covers
    RECT m_CurrentSection;     // the window now drawn, in the same coordinates
    bool m_GLUnusable = false; // every window is cleared black instead of rendered
    CRenderContext* m_pRenderContext = nullptr;
    CRenderScreen* m_pCurrentScreen = nullptr;
    SDeviceObjects m_DeviceObjects[1];

protected:
    void ReleaseDeviceObjects();
};
