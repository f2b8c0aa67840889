/*
 * Implements the list and record operations declared with them: First and Last turn the head and
 * terminator into null, Count walks the links, and Append and Unlink use the head and terminator
 * as neighbours so neither needs a special case.
 */
#include "render/renderitem.h"

#include "util/matrix.h"

CRenderItem* CRenderItemList::First() const
{
    return IsEmpty() ? nullptr : static_cast<CRenderItem*>(m_First.m_pNext);
}

CRenderItem* CRenderItemList::Last() const
{
    return IsEmpty() ? nullptr : static_cast<CRenderItem*>(m_Terminator.m_pPrev);
}

int CRenderItemList::Count() const
{
    int n = 0;
    // Stops at the terminator, the only link whose next is null; an empty list never enters the
    // loop and counts 0.
    for (const SRenderLink* link = m_First.m_pNext; link->m_pNext; link = link->m_pNext)
        ++n;
    return n;
}

void CRenderItemList::Append(CRenderItem* item)
{
    SRenderLink* last = m_Terminator.m_pPrev;
    item->m_pPrev = last;
    item->m_pNext = &m_Terminator;
    last->m_pNext = item;
    m_Terminator.m_pPrev = item;
}

void CRenderItemList::MoveAllFrom(CRenderItemList& from)
{
    // Taking the first record each time keeps the original order in the destination.
    while (!from.IsEmpty()) {
        CRenderItem* item = from.First();
        item->Unlink();
        Append(item);
    }
}

CRenderItem::CRenderItem()
{
    Clear();
    m_Color[0] = m_Color[1] = m_Color[2] = 0.0f;
    m_Color[3] = 1.0f;
}

void CRenderItem::Clear()
{
    m_pNext = nullptr;
    m_pPrev = nullptr;
    MatrixIdentity(m_Matrix);
    m_Children.Clear();
    m_pRender = nullptr;
    m_pObject = nullptr;
    m_pEffect = nullptr;
    m_pMesh = nullptr;
    m_pCamera = nullptr;
}

void CRenderItem::Unlink()
{
    m_pNext->m_pPrev = m_pPrev;
    m_pPrev->m_pNext = m_pNext;
    m_pNext = nullptr;
    m_pPrev = nullptr;
}
