/*
 * Hands out draw records from a block pool, counts them against per-queue and per-step budgets,
 * and draws the record tree grouped by effect under a time budget. The step and frame counters are
 * static, so every queue shares them. Nested CStepScopes decide when the step count restarts, and
 * the outermost Draw restarts the frame count. Draw saves the renderer's camera and restores it on
 * each path that draws.
 */
#include "render/renderqueue.h"

#include "app/log.h"
#include "nodes/pdeffect.h"
#include "nodes/pdmesh.h"
#include "nodes/pdobject.h"
#include "nodes/pdrender.h"
#include "render/camera.h"
#include "render/render.h"
#include "util/workclock.h"

#include <cstring>

int CRenderQueue::s_StepRecords = 0;
int CRenderQueue::s_StepDepth = 0;
int CRenderQueue::s_FrameDrawn = 0;
int CRenderQueue::s_DrawDepth = 0;

CRenderQueue::CStepScope::CStepScope()
{
    // Only the outermost scope restarts the count, so records of a nested scene's queue add to the
    // outer step's total.
    if (s_StepDepth++ == 0)
        s_StepRecords = 0;
}

CRenderQueue::CStepScope::~CStepScope()
{
    --s_StepDepth;
}

CRenderQueue::CRenderQueue() : CBlockPool<CRenderItem>(100)
{
    m_Groups.SetCapacity(10);
}

void CRenderQueue::Reset()
{
    m_RootList.Clear();
    m_RootItem.Clear();
    m_RootList.Append(&m_RootItem);
    CBlockPool<CRenderItem>::Reset();
}

CRenderItem* CRenderQueue::AllocItem()
{
    CRenderItem* item = Alloc();
    // Counted even when no step scope is open; the next outermost scope restarts the count.
    ++s_StepRecords;
    item->Clear();
    return item;
}

bool CRenderQueue::CheckFull()
{
    if (!IsFull())
        return false;
    if (!m_FullLogged)
        CLog::Log("Render queue full: %d records; the rest of the step is not drawn",
                  s_StepDepth > 0 ? s_StepRecords : GetAllocCount());
    m_FullLogged = true;
    return true;
}

CRenderItem* CRenderQueue::AddItem(const float* matrix, CCamera* camera, CPDObject* object,
                                   CPDEffect* effect, const float* color)
{
    CRenderItem* item = AllocItem();
    std::memcpy(item->m_Matrix, matrix, sizeof(item->m_Matrix));
    std::memcpy(item->m_Color, color, sizeof(item->m_Color));
    item->m_pCamera = camera;
    item->m_pObject = object;
    item->m_pEffect = effect;
    return item;
}

void CRenderQueue::CollectGroups(CRenderItem* item, CRender* render)
{
    // Children are collected before their parent. A record without an effect is left out, but its
    // children are still collected.
    for (CRenderItem* child : item->m_Children)
        CollectGroups(child, render);
    if (!item->m_pEffect)
        return;

    CRenderGroup* group = nullptr;
    for (int i = 0; i < m_Groups.m_Count; ++i) {
        if (m_Groups[i].m_pEffect == item->m_pEffect) {
            group = &m_Groups[i];
            break;
        }
    }
    if (!group) {
        group = m_Groups.ElementAt(m_Groups.m_Count, 8);
        ++m_Groups.m_Count;
        group->m_pEffect = item->m_pEffect;
        // Group slots are reused from earlier draws with their arrays kept, so a newly taken
        // slot's item count is restarted here.
        group->m_Items.m_Count = 0;
    }
    *group->m_Items.ElementAt(group->m_Items.m_Count) = item;
    ++group->m_Items.m_Count;
}

bool CRenderQueue::IsDrawOver(CRender* render)
{
    if (WorkClock::IsEndRequested())
        return true;
    const int drawn = s_FrameDrawn;
    if (drawn < kRecordsBeforeClock)
        return false;
    // True when drawn is a power of two. With the 1024 threshold, the device is waited for at
    // 1024, 2048, 4096 records and so on.
    if ((drawn & (drawn - 1)) == 0)
        render->Finish();
    if (!WorkClock::IsPassOver(WorkClock::kDrawSeconds))
        return false;
    if (!m_DrawCutLogged)
        CLog::Log("Render queue: %d records drawn in %.1f s; the rest of the frame is not drawn",
                  drawn, WorkClock::PassSeconds());
    m_DrawCutLogged = true;
    return true;
}

void CRenderQueue::Draw(CRender* render)
{
    // The outermost Draw is the frame: the queues drawn inside it count with it.
    struct SFrame {
        SFrame()
        {
            if (s_DrawDepth++ == 0)
                s_FrameDrawn = 0;
        }
        ~SFrame() { --s_DrawDepth; }
    } frame;
    m_Groups.m_Count = 0;

    // Before the first reset the root item is not in the top list yet.
    CRenderItem* root = GetRootItem();
    if (!root)
        return;

    // A camera the renderer may not have: drawing then leaves the camera as it was.
    const CCamera* current = render->GetCamera();
    const bool hasSaved = current != nullptr;
    CCamera saved;
    if (hasSaved)
        saved = *current;

    CRenderItem* first = root->m_Children.First();
    if (first && first->m_pRender) {
        first->m_pRender->RenderGuarded(render);
        if (hasSaved)
            render->SetCamera(saved);
        return;
    }

    CollectGroups(root, render);

    const CCamera* lastCamera = nullptr;
    bool over = false;
    // The cut is checked before each group and each record, so the frame stops on a record
    // boundary.
    for (int g = 0; g < m_Groups.m_Count && !over; ++g) {
        over = IsDrawOver(render);
        if (over)
            break;
        CRenderGroup& group = m_Groups[g];
        CPDEffect* effect = group.m_pEffect;
        effect->m_pRender = render;
        uintptr_t pass = effect->Begin();
        while (pass) {
            effect->BeginPass(pass);
            for (int i = 0; i < group.m_Items.m_Count; ++i) {
                over = IsDrawOver(render);
                if (over)
                    break;
                ++s_FrameDrawn;
                CRenderItem* item = group.m_Items[i];
                // A record without a camera keeps the one set last: the renderer
                // cannot take a null camera.
                if (item->m_pCamera && item->m_pCamera != lastCamera) {
                    render->SetCamera(*item->m_pCamera);
                    lastCamera = item->m_pCamera;
                }
                effect->SetColor(item->m_Color);
                effect->SetTransform(0, item->m_Matrix);
                render->SetTransform(TS_World, item->m_Matrix);
                effect->Commit(render);
                // A record may carry both a mesh and an object; both are drawn, the mesh first.
                if (item->m_pMesh)
                    item->m_pMesh->Draw(render, 0);
                if (item->m_pObject)
                    item->m_pObject->Draw(render);
            }
            effect->EndPass(pass);
            // A cut ends the pass loop rather than jumping out of it, so EndPass and End still run
            // for the effect that was begun.
            pass = over ? 0 : effect->NextPass(pass);
        }
        effect->End();
    }

    if (hasSaved)
        render->SetCamera(saved);
}
