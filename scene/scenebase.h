#pragma once
// CSceneBase: the interface through which the scene manager drives whatever it shows:
// a plain node graph (CScene), a layered combination or a transition between two
// scenes. Main thread only.
#include <QString>

class CRender;

class CSceneBase {
public:
    // The value of m_Kind.
    enum EKind { SK_Scene = 0, SK_Layered = 1, SK_Transition = 2 };

    // Show time 0, not temporary; kind as the derived class says.
    explicit CSceneBase(int kind);
    // Releases nothing of its own.
    virtual ~CSceneBase();
    CSceneBase(const CSceneBase&) = delete;
    CSceneBase& operator=(const CSceneBase&) = delete;

    // Called by the scene manager after it filled a composite scene; a CScene does
    // nothing here.
    virtual bool Init() = 0;
    // One update step of dt seconds of real time.
    virtual void Update(float dt, CRender* render) = 0;
    // After every shown frame.
    virtual void FrameFinished() = 0;
    // Device events; RestoreDevice stops at the first failure and reports false.
    virtual bool RestoreDevice(CRender* render) = 0;
    virtual void InvalidateDevice(CRender* render) = 0;
    // Draws the last update's render queue (once per frame and render window).
    virtual void Draw(CRender* render) = 0;
    // Marks every node's GPU objects stale, so the next draw rebuilds them.
    virtual void InvalidateScene() = 0;
    virtual QString GetFile() const = 0;
    virtual QString GetId() const = 0;
    // The file name without folder and extension; empty for a scene without file.
    virtual QString GetName() const = 0;
    // The scene starts afresh at its next update (the scene manager stops showing it).
    virtual void Restart() = 0;
    // 0 bad, 1 neutral, 2 good: whether this scene may be layered with other. The
    // base answers 1.
    virtual int GetCompatibility(CSceneBase* other);

    int m_Kind;               // EKind, set by the derived class's constructor
    float m_ShowTime = 0.0f;  // seconds; set by the scene manager
    bool m_Temporary = false; // a pooled layered wrapper of the scene manager
};
