/*
 * Wraps three optional scenes (background, foreground, post-processing) behind the CSceneBase
 * interface and forwards each lifecycle call to whichever are non-null, always in that order. Init
 * has to run after m_pPostprocessing is set, because it caches that scene's PreviousLayer node,
 * and Draw composes the layers only when that node exists. The string getters join the layers' own
 * strings with fixed separators, so a missing layer still keeps its place. The compare helpers and
 * ForgetScene let callers decide which layers to keep, invalidate or drop when scenes change.
 */
#include "scene/scenelayered.h"

#include "nodes/composition/previouslayernode.h"
#include "nodes/node.h"
#include "render/render.h"
#include "scene/scene.h"

CSceneLayered::CSceneLayered() : CSceneBase(SK_Layered) {}

CSceneLayered::~CSceneLayered() = default;

bool CSceneLayered::Init()
{
    // A reused wrapper must refer only to the node of its current post-processing scene.
    m_pPreviousLayer = nullptr;
    // With no post-processing scene no node is found, so Draw later draws the two layers straight
    // to the current target.
    if (m_pPostprocessing) {
        for (CNode* node : m_pPostprocessing->m_Nodes) {
            if (node->GetTypeName() == QLatin1String("PreviousLayer"))
                m_pPreviousLayer = static_cast<CPreviousLayerNode*>(node);
        }
    }
    return true;
}

void CSceneLayered::Update(float dt, CRender* render)
{
    for (CScene* layer : {m_pBackground, m_pForeground, m_pPostprocessing})
        if (layer)
            layer->Update(dt, render);
}

void CSceneLayered::FrameFinished()
{
    for (CScene* layer : {m_pBackground, m_pForeground, m_pPostprocessing})
        if (layer)
            layer->FrameFinished();
}

bool CSceneLayered::RestoreDevice(CRender* render)
{
    // Each layer's result is ignored, so one failing layer does not stop the others from being
    // restored.
    for (CScene* layer : {m_pBackground, m_pForeground, m_pPostprocessing})
        if (layer)
            layer->RestoreDevice(render);
    return true;
}

void CSceneLayered::InvalidateDevice(CRender* render)
{
    for (CScene* layer : {m_pBackground, m_pForeground, m_pPostprocessing})
        if (layer)
            layer->InvalidateDevice(render);
}

void CSceneLayered::Draw(CRender* render)
{
    // Both pointers are needed: the node supplies the layer target and the post-processing scene
    // is what reads it.
    const bool compose = m_pPreviousLayer && m_pPostprocessing;
    // Without a target for the layers they are drawn straight on, and the
    // post-processing scene (which would read that target) is left out.
    const bool layerHeld = compose && m_pPreviousLayer->BeginLayer(render);
    if (m_pBackground)
        m_pBackground->Draw(render);
    if (m_pForeground) {
        // The foreground lies over the background whatever depths it left; its
        // colour stays.
        const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        // Depth is reset to 1.0f so that depth tests in the foreground are not affected by the
        // background's geometry.
        render->Clear(black, 1.0f, CF_Depth);
        m_pForeground->Draw(render);
    }
    // EndLayer runs before the post-processing scene draws so that the captured picture can be
    // read. ReleaseLayer runs only after it, and only when BeginLayer succeeded.
    if (layerHeld) {
        m_pPreviousLayer->EndLayer(render);
        m_pPostprocessing->Draw(render);
        m_pPreviousLayer->ReleaseLayer();
    }
}

void CSceneLayered::InvalidateScene()
{
    for (CScene* layer : {m_pBackground, m_pForeground, m_pPostprocessing})
        if (layer)
            layer->InvalidateScene();
}

QString CSceneLayered::GetFile() const
{
    // Example: background file "a", no foreground, post-processing "c" gives "a;;c". Both
    // separators are always written.
    QString file;
    if (m_pBackground)
        file += m_pBackground->GetFile();
    file += QLatin1Char(';');
    if (m_pForeground)
        file += m_pForeground->GetFile();
    file += QLatin1Char(';');
    if (m_pPostprocessing)
        file += m_pPostprocessing->GetFile();
    return file;
}

QString CSceneLayered::GetId() const
{
    // Each part, including the last, is followed by '-'. Ids "1" and "2" with no post-processing
    // give "1-2--".
    QString id;
    for (CScene* layer : {m_pBackground, m_pForeground, m_pPostprocessing}) {
        if (layer)
            id += layer->GetId();
        id += QLatin1Char('-');
    }
    return id;
}

QString CSceneLayered::GetName() const
{
    // Unlike GetId there is no trailing separator. Names "x" and "z" with no foreground give
    // "x--z".
    QString name;
    if (m_pBackground)
        name += m_pBackground->GetName();
    name += QLatin1Char('-');
    if (m_pForeground)
        name += m_pForeground->GetName();
    name += QLatin1Char('-');
    if (m_pPostprocessing)
        name += m_pPostprocessing->GetName();
    return name;
}

void CSceneLayered::Restart()
{
    for (CScene* layer : {m_pBackground, m_pForeground, m_pPostprocessing})
        if (layer)
            layer->Restart();
}

void CSceneLayered::InvalidateChangedLayers(CRender* render, CSceneLayered* other)
{
    CScene* mine[3] = {m_pBackground, m_pForeground, m_pPostprocessing};
    // With no other scene every slot stays null, so every layer of this scene is invalidated.
    CScene* theirs[3] = {nullptr, nullptr, nullptr};
    if (other) {
        theirs[0] = other->m_pBackground;
        theirs[1] = other->m_pForeground;
        theirs[2] = other->m_pPostprocessing;
    }
    for (int i = 0; i < 3; ++i) {
        if (!mine[i])
            continue;
        // Layers are compared slot by slot. A foreground with Id "5" is kept only if other's
        // foreground also has Id "5", even if other's background matches.
        if (theirs[i] && theirs[i]->GetId() == mine[i]->GetId())
            continue;
        mine[i]->InvalidateDevice(render);
    }
}

bool CSceneLayered::SharesOneLayer(CSceneLayered* other)
{
    if (!other)
        return false;
    // A missing layer on either side counts as unequal, so two null backgrounds do not match.
    const bool background = m_pBackground && other->m_pBackground &&
                            m_pBackground->GetFile() == other->m_pBackground->GetFile();
    const bool foreground = m_pForeground && other->m_pForeground &&
                            m_pForeground->GetFile() == other->m_pForeground->GetFile();
    // Same backgrounds with different foregrounds gives true. Both equal or both different gives
    // false.
    return background != foreground;
}

bool CSceneLayered::ForgetScene(const CSceneBase* scene)
{
    bool held = false;
    // Every slot is checked on its own, so a scene held in more than one slot is cleared from all
    // of them.
    if (scene && m_pBackground == scene) {
        m_pBackground = nullptr;
        held = true;
    }
    if (scene && m_pForeground == scene) {
        m_pForeground = nullptr;
        held = true;
    }
    if (scene && m_pPostprocessing == scene) {
        m_pPostprocessing = nullptr;
        // The cached node belongs to the post-processing scene's nodes, so it is dropped with that
        // scene. Otherwise Draw would use a node that is about to be deleted.
        m_pPreviousLayer = nullptr;
        held = true;
    }
    return held;
}
