#pragma once
// CSceneLayered: a background scene, a foreground scene drawn over it (only the depth
// is cleared between them) and a post-processing scene that reads the picture of the
// first two through its PreviousLayer node.
//
// The three layers belong to the scene manager's role lists; this object only points
// at them (any of them may be null). Main thread only.
#include "scene/scenebase.h"

class CPreviousLayerNode;
class CScene;

class CSceneLayered : public CSceneBase {
public:
    CSceneLayered();
    // Deletes nothing: the layers are the scene manager's.
    ~CSceneLayered() override;

    // Finds the PreviousLayer node of the post-processing scene (the last one wins).
    bool Init() override;
    void Update(float dt, CRender* render) override;
    void FrameFinished() override;
    // Every layer's; true whatever they return.
    bool RestoreDevice(CRender* render) override;
    void InvalidateDevice(CRender* render) override;
    void Draw(CRender* render) override;
    void InvalidateScene() override;
    // "background;foreground;postprocessing" (a missing layer gives an empty part).
    QString GetFile() const override;
    // "bgId-fgId-ppId-".
    QString GetId() const override;
    // "bgName-fgName-ppName".
    QString GetName() const override;
    void Restart() override;

    // Invalidates each layer of this scene unless other has the same layer (equal Id).
    void InvalidateChangedLayers(CRender* render, CSceneLayered* other);
    // True when exactly one of: equal background files, equal foreground files.
    bool SharesOneLayer(CSceneLayered* other);
    // Forgets a layer that is about to be deleted; true when this scene held it.
    bool ForgetScene(const CSceneBase* scene);
    // No background and no foreground: nothing left to show.
    bool IsEmpty() const { return !m_pBackground && !m_pForeground; }

    CScene* m_pBackground = nullptr;                // not owned
    CScene* m_pForeground = nullptr;                // not owned
    CScene* m_pPostprocessing = nullptr;            // not owned
    CPreviousLayerNode* m_pPreviousLayer = nullptr; // of m_pPostprocessing; not owned
};
