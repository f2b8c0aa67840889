#pragma once
// CRenderStates: the depth, alpha-test, blend and cull settings of a draw, and
// CRenderStateManager, which holds the current record; nothing reaches the GPU until the
// back end's Activate, which applies every state in full (no redundant-state filtering).

enum ERenderStateFlags {
    RS_DepthTest = 2,   // depth test with "less"
    RS_DepthWrite = 4,  // depth writes
    RS_AlphaTest = 0x40 // alpha test passing alpha > 0.01
};

// Blend factors: indexes into the back end's factor table.
enum EBlendFactor {
    BLEND_Zero = 0,
    BLEND_One = 1,
    BLEND_SrcColor = 2,
    BLEND_DstColor = 3,
    BLEND_InvSrcColor = 4,
    BLEND_InvDstColor = 5,
    BLEND_SrcAlpha = 6,
    BLEND_DstAlpha = 7,
    BLEND_InvSrcAlpha = 8,
    BLEND_InvDstAlpha = 9,
    BLEND_SrcAlphaSaturate = 10,
    BLEND_Count = 11
};

// Cull modes: which winding is culled (the front face follows from a table that swaps
// while a render target is bound, because the projection flips y there).
enum ECullMode { CULL_None = 0, CULL_CCW = 1, CULL_CW = 2 };

class CRenderStates {
public:
    static constexpr int kNotSet = 0x7FFF;
    CRenderStates() = default;
    virtual ~CRenderStates();
    virtual void Free();

    int m_Flags = 0;
    int m_SrcBlend = kNotSet;
    int m_DstBlend = kNotSet;
    int m_CullMode = kNotSet;
};

class CRenderContext;

class CRenderStateManager {
public:
    explicit CRenderStateManager(CRenderContext* context);
    virtual ~CRenderStateManager() = default;
    virtual void Reserved() {}
    // Depth test and writes on, no blending (One, Zero), cull mode CULL_CW.
    virtual void SetDefaultStates();
    // Applies the current states to the GPU (nothing in the base class).
    virtual void Activate() {}

    void SetFlags(int flags) { m_States.m_Flags |= flags; }
    void ClearFlags(int flags) { m_States.m_Flags &= ~flags; }
    void SetBlend(int src, int dst)
    {
        m_States.m_SrcBlend = src;
        m_States.m_DstBlend = dst;
    }
    void SetCull(int mode) { m_States.m_CullMode = mode; }
    CRenderStates& GetStates() { return m_States; }

    CRenderStates m_States;
    CRenderContext* m_pRenderContext;
};
