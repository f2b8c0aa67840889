#pragma once
// CRenderOGL: the drawing back end over GL (fixed-function state of the compatibility
// profile, buffer objects, framebuffer objects). Create one per process; the application
// shell drives it through CRender.
#include "render/camera.h"
#include "renderogl/renderoglbase.h"

class CRenderOGL : public CRenderOGLBase {
public:
    CRenderOGL(HINSTANCE hInstance, CUserApp3d* userApp);
    ~CRenderOGL() override;

    void SetViewport(float x, float y, float width, float height) override;
    CCamera* GetCamera() override { return &m_Camera; }
    void SetCamera(const CCamera& camera) override;
    CVertexBuffer* CreateVertexBuffer(int count, int flags, int format) override;
    bool SetVertexBuffer(CVertexBuffer* buffer) override;
    CIndexBuffer* CreateIndexBuffer(int count, int flags) override;
    bool SetIndexBuffer(CIndexBuffer* buffer) override;
    bool Clear(const float* color, float depth, int flags) override;
    void SetTransform(int kind, const float* matrix) override;
    float* GetTransform(int kind) override;
    bool DrawPrimitive(int type, int firstVertex, int primitiveCount) override;
    bool DrawIndexedPrimitive(int type, int vertexCount, int primitiveCount,
                              int instanceCount) override;
    void Finish() override;
    bool IsDeviceOk() override { return true; }

    // The viewport (left, bottom, width, height) for fractions of a W x H section.
    static void ComputeViewport(int sectionWidth, int sectionHeight, float x, float y, float width,
                                float height, int* out);

    CVertexBuffer* m_pVertexBuffer = nullptr;
    CIndexBuffer* m_pIndexBuffer = nullptr;
    float m_View[16];
    float m_World[16];
    CCamera m_Camera;
};
