/*
 * Shows the change from scene m_pFrom to scene m_pTo by drawing a transition scene. This object
 * owns and deletes the transition scene but only points at the two endpoints. Init finds the
 * scene's Transition node and points it back at this object, and Draw does nothing until such a
 * node is found. Lifecycle calls go to the endpoints and the transition scene, and m_pFrom is
 * skipped wherever it is the same scene as m_pTo, so a shared scene is not handled twice. Contains
 * searches nested transitions and layered scenes so callers can tell whether a scene is still in
 * use.
 */
#include "scene/scenetransition.h"

#include "nodes/composition/transitionnode.h"
#include "nodes/node.h"
#include "scene/scene.h"
#include "scene/scenelayered.h"

CSceneTransition::CSceneTransition() : CSceneBase(SK_Transition) {}

CSceneTransition::~CSceneTransition()
{
    // The transition scene lies in none of the scene manager's lists: it goes with
    // the transition that refers to it.
    delete m_pTransitionScene;
    m_pTransitionScene = nullptr;
}

bool CSceneTransition::Init()
{
    // Cleared first so that re-running Init on a scene without a Transition node leaves no stale
    // pointer. When several nodes match, the last one wins.
    m_pTransitionNode = nullptr;
    if (!m_pTransitionScene)
        return true;
    for (CNode* node : m_pTransitionScene->m_Nodes) {
        if (node->GetTypeName() == QLatin1String("Transition")) {
            m_pTransitionNode = static_cast<CTransitionNode*>(node);
            m_pTransitionNode->m_pOwner = this;
        }
    }
    m_pTransitionScene->m_Feedback = true;
    return true;
}

void CSceneTransition::Update(float dt, CRender* render)
{
    // When both endpoints are the same scene, it is updated once per frame rather than twice.
    if (m_pFrom && m_pFrom != m_pTo)
        m_pFrom->Update(dt, render);
    if (m_pTo)
        m_pTo->Update(dt, render);
    if (m_pTransitionScene)
        m_pTransitionScene->Update(dt, render);
}

void CSceneTransition::FrameFinished()
{
    if (m_pFrom && m_pFrom != m_pTo)
        m_pFrom->FrameFinished();
    if (m_pTo)
        m_pTo->FrameFinished();
    if (m_pTransitionScene)
        m_pTransitionScene->FrameFinished();
}

bool CSceneTransition::RestoreDevice(CRender* render)
{
    // Only the destination and the transition scene are restored here. m_pFrom is not.
    if (m_pTo)
        m_pTo->RestoreDevice(render);
    if (m_pTransitionScene)
        m_pTransitionScene->RestoreDevice(render);
    return true;
}

void CSceneTransition::InvalidateDevice(CRender* render)
{
    // Unlike RestoreDevice, this covers m_pFrom and leaves m_pTo's resources in place.
    if (m_pFrom && m_pFrom != m_pTo)
        m_pFrom->InvalidateDevice(render);
    if (m_pTransitionScene)
        m_pTransitionScene->InvalidateDevice(render);
}

void CSceneTransition::Draw(CRender* render)
{
    if (m_pTransitionNode && m_pTransitionScene)
        m_pTransitionScene->Draw(render);
}

void CSceneTransition::InvalidateScene()
{
    if (m_pTo)
        m_pTo->InvalidateScene();
    if (m_pTransitionScene)
        m_pTransitionScene->InvalidateScene();
}

QString CSceneTransition::GetFile() const
{
    return m_pTransitionScene ? m_pTransitionScene->GetFile() : QString();
}

// Each part is followed by '#'. For example, from "a", no transition scene and to "b" give
// "a##b#".
QString CSceneTransition::GetId() const
{
    QString id;
    if (m_pFrom)
        id += m_pFrom->GetId();
    id += QLatin1Char('#');
    if (m_pTransitionScene)
        id += m_pTransitionScene->GetId();
    id += QLatin1Char('#');
    if (m_pTo)
        id += m_pTo->GetId();
    id += QLatin1Char('#');
    return id;
}

QString CSceneTransition::GetName() const
{
    return m_pTransitionScene ? m_pTransitionScene->GetName() : QString();
}

void CSceneTransition::Restart()
{
    // Only the source and the transition scene restart. m_pTo keeps its state.
    if (m_pFrom)
        m_pFrom->Restart();
    if (m_pTransitionScene)
        m_pTransitionScene->Restart();
}

void CSceneTransition::InvalidateForLayered(CRender* render)
{
    if (m_pFrom && m_pFrom != m_pTo) {
        // When both endpoints are layered scenes, only the source's layers whose Id differs from
        // the matching layer of m_pTo are invalidated, so layers shared with the destination keep
        // their resources. In every other case the whole source is invalidated.
        if (m_pFrom->m_Kind == SK_Layered && m_pTo && m_pTo->m_Kind == SK_Layered)
            static_cast<CSceneLayered*>(m_pFrom)->InvalidateChangedLayers(
                render, static_cast<CSceneLayered*>(m_pTo));
        else
            m_pFrom->InvalidateDevice(render);
    }
    if (m_pTransitionScene)
        m_pTransitionScene->InvalidateDevice(render);
}

bool CSceneTransition::Contains(const CSceneBase* scene) const
{
    if (!scene)
        return false;
    if (scene == this)
        return true;
    // Nested transitions are searched recursively. For a layered scene only its three layer
    // pointers are compared, without looking further inside them.
    for (const CSceneBase* inner : {m_pFrom, m_pTo}) {
        if (!inner)
            continue;
        if (inner == scene)
            return true;
        if (inner->m_Kind == SK_Transition &&
            static_cast<const CSceneTransition*>(inner)->Contains(scene))
            return true;
        if (inner->m_Kind == SK_Layered) {
            const auto* layered = static_cast<const CSceneLayered*>(inner);
            if (layered->m_pBackground == scene || layered->m_pForeground == scene ||
                layered->m_pPostprocessing == scene)
                return true;
        }
    }
    return false;
}

float CSceneTransition::GetRunTime() const
{
    // With no transition scene there is nothing to time, so the run time is 0.
    return m_pTransitionScene ? m_pTransitionScene->m_RunTime : 0.0f;
}
