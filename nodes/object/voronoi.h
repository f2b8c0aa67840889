#pragma once
// CVoronoi: the Voronoi diagram of 2D sites by Fortune's sweep line, returned as edge
// segments clipped to a box. Every Voronoi edge comes twice, once for each of the two
// sites it separates, each record oriented so that its site lies on its left (the
// records of one cell run counter-clockwise around the site, y up). The sides of the
// box are not edges, so a cell that reaches the box is open there; the one exception is
// a single site, whose cell is the whole box and comes as the box's four sides.
//
// The Voronoi node owns one and regenerates it every step. Vertices, edges and beach-line
// half-edges come from pools that are rewound, never shrunk, at every call, so once the
// largest diagram has been seen a call allocates nothing. Main thread only.
#include "util/freelistpool.h"
#include "util/podarray.h"

#include <cstdint>

struct CVoronoiEdge {
    float x1, y1, x2, y2; // from start to end; the site lies on the left
    int site;             // the site's position in the caller's input array
};

class CVoronoi {
public:
    // Above this many sites a call is refused (the size budget): a diagram costs about a
    // kilobyte per site in the sweep's pools and the output, and the sweep's beach-line
    // search grows with the square root of the site count.
    static constexpr int kMaxSites = 1 << 18;
    // Byte distance between two site records of the caller (x and y lead each record).
    static constexpr int kSiteStride = 64;

    CVoronoi();
    ~CVoronoi();
    CVoronoi(const CVoronoi&) = delete;
    CVoronoi& operator=(const CVoronoi&) = delete;

    // Replaces the output with the diagram of the n sites (x, y floats at the start of
    // every kSiteStride-byte record) clipped to the box (each pair in either order).
    // Edges between sites closer than minDist are dropped, as are clipped segments
    // shorter than 1e-5 in both coordinates. Returns true; n above kMaxSites or below 1
    // gives an empty output.
    bool GenerateVoronoi(const void* sites, int n, float minX, float maxX, float minY, float maxY,
                         float minDist);
    // The same for a plain array of (x, y) pairs (tests and tools).
    bool GenerateVoronoi(const float* xy, int n, int strideBytes, float minX, float maxX,
                         float minY, float maxY, float minDist);

    int GetEdgeCount() const { return m_Output.m_Count; }
    const CVoronoiEdge* GetEdges() const { return m_Output.m_pItems; }

    CPodArray<CVoronoiEdge> m_Output; // the first m_Count records are the last result

private:
    struct SSite {
        float x, y;
        int index;
    };
    struct SVertex : CFreeListItem<SVertex> {
        float x, y;
        int refs;
    };
    struct SEdge : CFreeListItem<SEdge> {
        float a, b, c;         // the bisector a x + b y = c
        SVertex* ends[2];      // null until known
        const SSite* sites[2]; // sites[0] is never above sites[1]
    };
    struct SHalfEdge : CFreeListItem<SHalfEdge> {
        SHalfEdge* left;
        SHalfEdge* right;
        SEdge* edge; // null for the two sentinels and once deleted
        bool deleted;
        int refs;        // hash slots that point here
        int side;        // 0 left, 1 right
        SVertex* vertex; // of the pending circle event, or null
        float ystar;     // the event's y
        SHalfEdge* pqNext;
    };

    void Sweep();
    const SSite* NextSite();
    const SSite* LeftSite(const SHalfEdge* he) const;
    const SSite* RightSite(const SHalfEdge* he) const;
    SEdge* Bisect(const SSite* s0, const SSite* s1);
    SHalfEdge* NewHalfEdge(SEdge* edge, int side);
    void InsertRightOf(SHalfEdge* left, SHalfEdge* he);
    void DeleteHalfEdge(SHalfEdge* he);
    SHalfEdge* GetHash(int slot);
    SHalfEdge* LeftBoundary(float px, float py);
    bool RightOf(const SHalfEdge* he, float px, float py) const;
    SVertex* Intersect(const SHalfEdge* h1, const SHalfEdge* h2);
    void Release(SVertex* v);
    int EventBucket(const SHalfEdge* he);
    void QueueInsert(SHalfEdge* he, SVertex* v, float distance);
    void QueueDelete(SHalfEdge* he);
    void SetEnd(SEdge* e, int end, SVertex* v);
    void ClipAndEmit(const SEdge* e);
    void Emit(float x1, float y1, float x2, float y2, int site);

    CFreeListPool<SVertex> m_Vertices;
    CFreeListPool<SEdge> m_Edges;
    CFreeListPool<SHalfEdge> m_HalfEdges;
    CPodArray<SSite> m_Sites;          // sorted by y, then x
    CPodArray<SHalfEdge*> m_Hash;      // beach-line hash, 2s slots
    CPodArray<SHalfEdge> m_QueueHeads; // event buckets, 4s heads (only pqNext used)
    int m_SiteCount = 0;
    int m_NextSite = 0;
    const SSite* m_pBottomSite = nullptr;
    SHalfEdge* m_pLeftEnd = nullptr;
    SHalfEdge* m_pRightEnd = nullptr;
    int m_HashSize = 0;
    int m_QueueSize = 0;
    int m_QueueCount = 0;
    int m_QueueMin = 0;
    float m_XMin = 0, m_XMax = 0, m_YMin = 0, m_YMax = 0; // of the sites
    float m_DeltaX = 0, m_DeltaY = 0;
    float m_BoxMinX = 0, m_BoxMaxX = 0, m_BoxMinY = 0, m_BoxMaxY = 0;
    float m_MinDist = 0;
};
