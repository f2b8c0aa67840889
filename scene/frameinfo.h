#pragma once
// CFrameInfo: the evaluation record of one scene. Every node's frame pointer points
// at it while the scene updates the node. Main thread only.
class CRender;
class CCamera;

struct CFrameInfo {
    float m_Time = 0.0f;        // seconds; advanced by m_Dt at the start of every step
    float m_Dt = 0.0f;          // increment of the current step
    float m_AspectRatio = 1.0f; // of the renderer, read at every step
    float m_PrevAspectRatio = 0.0f;
    bool m_Warmup = false;   // true during warm-up steps
    bool m_FirstStep = true; // cleared at the end of the first step
    bool m_Restart = false;  // cleared at the end of the step after a restart
    float m_Width = 1.0f;    // virtual screen, pixels
    float m_Height = 1.0f;
    CRender* m_pRender = nullptr; // renderer of the current step
    CCamera* m_pCamera = nullptr; // set by the Screen node in every update
    float m_TimeScale = 1.0f;     // 1, or 1 / (transition length) in a transition scene
    int m_FrameCounter = 0;       // frames shown since the scene started or restarted
    // Counts the nodes removed from the scene: a node that keeps draw records of its
    // own drops those it took from a connection before a removal.
    unsigned m_NodesRemoved = 0;

    // Stores the camera (not owned) and makes it the renderer's camera when the
    // record has a renderer.
    void SetCamera(CCamera* camera);
    // Widens x by the aspect ratio when it is above 1, else y by its inverse.
    void ScaleByAspect(float& x, float& y) const;
    // The same on integers; each product truncated toward zero.
    void ScaleByAspect(int& x, int& y) const;
};
