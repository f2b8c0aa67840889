#pragma once
// CTransitionNode ("Transition", group 12): hands a transition scene the scene being
// left (FromScene) and the scene being entered (ToScene) as textures. Each use of a
// texture draws its scene again into a pooled render target of the virtual screen's
// size times SceneFromScale / SceneToScale; the targets go back to the pool at the
// end of the frame. Only the node of the transition the playlist shows (its owner's
// m_pTransitionNode) draws the frame's own pictures, made whatever the nodes hold; a
// Transition node placed anywhere else asks the memory budget like any node: refused, its
// textures are empty and the node logs one line.
//
// Its owner, the CSceneTransition that holds the node's scene, is set by the
// transition's Init. A transition scene opened on its own (the editor, or a player
// without playlist scenes) shows two example scenes instead. Main thread only.
#include "nodes/node.h"
#include "nodes/pdtexture.h"
#include "render/rendertarget.h"
#include "render/texturemanager.h"

class CNodeInfo;
class CPortBool;
class CPortTexture;
class CScene;
class CSceneBase;
class CSceneTransition;

class CTransitionNodeTexture : public CPDTexture {
public:
    CTransitionNodeTexture() = default;
    ~CTransitionNodeTexture() override;
    // Draws the scene (or the fallback scene, or the clear colour) into a fresh
    // target and returns its colour texture; null when no target can be had.
    CTexturePtr GetTexture(CRender* render) override;
    // Gives the held target back to the pool.
    void ReleaseTarget() { m_Target.clear(); }

    CSceneBase* m_pScene = nullptr; // borrowed: the owner's from- or to-scene
    CRenderTargetPtr m_Target;
    float m_ClearColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    bool m_CreateMipMaps = false;
    CScene* m_pFallback = nullptr; // borrowed from the node
    float m_Scale = 1.0f;          // of the virtual screen
    // A picture of the transition the playlist shows: a target of the frame itself.
    bool m_ForFrame = false;
    CTargetRequests* m_pTargets = nullptr; // the node's, for the other targets
};

class CTransitionNode : public CNode {
public:
    static CNodeInfo* GetNodeInfo();

    CTransitionNode() = default;
    // Deletes the example scenes.
    ~CTransitionNode() override;

    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;
    void FrameFinished() override;
    bool RestoreDevice(CRender* render) override;
    void InvalidateDevice(CRender* render) override;
    bool ResetDevice(CRender* render) override;
    void AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                          CCamera* camera) override;

    CSceneTransition* m_pOwner = nullptr; // set by CSceneTransition::Init
    CPortBool* m_pCreateMipMaps = nullptr;
    CPortTexture* m_pFromScene = nullptr;
    CPortTexture* m_pToScene = nullptr;
    CTransitionNodeTexture m_ToTexture;
    CTransitionNodeTexture m_FromTexture;
    CScene* m_pExampleFrom = nullptr; // owned
    CScene* m_pExampleTo = nullptr;   // owned
    // The requests of both textures outside the playlist's transition; its m_Logged tells
    // that the node logged its refusal.
    CTargetRequests m_Targets;
};
