#pragma once
// CRenderItem: one draw record of the render queue; CRenderItemList: an ordered, doubly
// linked list of records; CRenderGroup: the records of one effect in a draw.
//
// A list head holds a first link and a terminator whose next is always null; the
// terminator's previous link is the last element. The empty list has first pointing at
// the terminator and last at the head, so the head acts as the predecessor of the first
// record and the terminator as the successor of the last: appending and unlinking take
// constant time and unlinking needs no pointer to the list. Walk with range-for:
// `for (CRenderItem* item : list)`.
//
// A record owns nothing: the delegate, object, effect, mesh and camera it points at must
// outlive the queue's next reset. Main thread only.
#include "util/podarray.h"

class CCamera;
class CPDEffect;
class CPDMesh;
class CPDObject;
class CPDRender;
class CRenderItem;

// The two link words that records, list heads and terminators share.
struct SRenderLink {
    SRenderLink* m_pNext = nullptr;
    SRenderLink* m_pPrev = nullptr;
};

class CRenderItemList {
public:
    CRenderItemList() { Clear(); }
    // A list points into itself: a copy would point into the original.
    CRenderItemList(const CRenderItemList&) = delete;
    CRenderItemList& operator=(const CRenderItemList&) = delete;

    // Empties the list; the records that were in it keep their stale links.
    void Clear()
    {
        m_First.m_pNext = &m_Terminator;
        m_First.m_pPrev = nullptr;
        m_Terminator.m_pNext = nullptr;
        m_Terminator.m_pPrev = &m_First;
    }
    bool IsEmpty() const { return m_First.m_pNext == &m_Terminator; }
    CRenderItem* First() const; // null when empty
    CRenderItem* Last() const;  // null when empty
    int Count() const;

    // Links `item`, which is in no list, at the tail.
    void Append(CRenderItem* item);
    // Unlinks the records of `from` in order and appends them here; `from` ends empty.
    void MoveAllFrom(CRenderItemList& from);

    class Iterator {
    public:
        explicit Iterator(SRenderLink* link) : m_pLink(link) {}
        CRenderItem* operator*() const;
        Iterator& operator++()
        {
            m_pLink = m_pLink->m_pNext;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return m_pLink != other.m_pLink; }

    private:
        SRenderLink* m_pLink;
    };
    Iterator begin() const { return Iterator(m_First.m_pNext); }
    Iterator end() const { return Iterator(const_cast<SRenderLink*>(&m_Terminator)); }

private:
    SRenderLink m_First;      // m_pNext: the first element (the terminator when empty)
    SRenderLink m_Terminator; // m_pNext always null; m_pPrev: the last element or m_First
};

class CRenderItem : public SRenderLink {
public:
    // Empty child list, no pointers, identity matrix, colour (0, 0, 0, 1).
    CRenderItem();
    CRenderItem(const CRenderItem&) = delete;
    CRenderItem& operator=(const CRenderItem&) = delete;

    // Everything but the colour back to the constructor's state (links cleared).
    void Clear();
    // Takes the record out of the list it is in (constant time, no list needed).
    void Unlink();

    float m_Matrix[16];         // complete object-to-world transform, row vectors
    CRenderItemList m_Children; // records queued below this one, in order
    CPDRender* m_pRender;       // render delegate (borrowed), may be null
    CPDObject* m_pObject;       // drawn with CPDObject::Draw, may be null
    CPDEffect* m_pEffect;       // grouping key; without one the record is not drawn
    CPDMesh* m_pMesh;           // drawn with CPDMesh::Draw, may be null
    float m_Color[4];           // r, g, b, a
    CCamera* m_pCamera;         // may be null
};

inline CRenderItem* CRenderItemList::Iterator::operator*() const
{
    return static_cast<CRenderItem*>(m_pLink);
}

// The records of one effect in one draw, in collection order.
struct CRenderGroup {
    CPDEffect* m_pEffect = nullptr;
    CPodArray<CRenderItem*> m_Items; // m_Count records in use
};
