#pragma once
// CSceneTransition: the scene being left (from) and the scene being entered (to) run
// together under a transition scene, whose Transition node draws both into textures
// and mixes them while the transition scene's time runs from 0 to 1.
//
// The scene manager sets m_pFrom, m_pTo and m_NextShowTime each time it starts the
// transition and runs Init; from and to are borrowed. The transition scene belongs
// to this object and is deleted with it. Main thread only.
#include "scene/scenebase.h"

class CScene;
class CTransitionNode;

class CSceneTransition : public CSceneBase {
public:
    CSceneTransition();
    // Deletes the transition scene (the from- and to-scenes are borrowed).
    ~CSceneTransition() override;

    // Finds the Transition node of the transition scene and makes this its owner;
    // marks the transition scene so that a restart sets its time back to 0.
    bool Init() override;
    void Update(float dt, CRender* render) override;
    void FrameFinished() override;
    bool RestoreDevice(CRender* render) override;
    void InvalidateDevice(CRender* render) override;
    // The transition scene's Draw, only when it has a Transition node.
    void Draw(CRender* render) override;
    void InvalidateScene() override;
    QString GetFile() const override; // the transition scene's file
    QString GetId() const override;   // "fromId#transitionId#toId#"
    QString GetName() const override; // the transition scene's name
    void Restart() override;

    // A transition that ends in a layered scene releases only the layers that the
    // target does not share.
    void InvalidateForLayered(CRender* render);
    // True when scene is this transition or lies inside it (from- or to-scene,
    // through nested transitions and layered scenes).
    bool Contains(const CSceneBase* scene) const;
    // The run time of the transition scene (reaches 1.0 at the end); 0 without one.
    float GetRunTime() const;

    CSceneBase* m_pFrom = nullptr;                // borrowed
    CSceneBase* m_pTo = nullptr;                  // borrowed
    CScene* m_pTransitionScene = nullptr;         // owned
    float m_NextShowTime = 0.0f;                  // seconds the to-scene shows afterwards
    CTransitionNode* m_pTransitionNode = nullptr; // in m_pTransitionScene; not owned
};
