#pragma once
// The working tables of CMesh::Subdivide. The mesh keeps them between calls, so that
// refining a mesh of the same size again touches no fresh memory (fresh pages cost more
// than the refinement itself). Contents are meaningless between calls.
#include "mesh/array.h"
#include "util/vector.h"

// One undirected edge between two position representatives, with the face using it from
// the lower to the higher representative (side A) and the face using it the other way
// (side B).
struct EdgeInfo {
    int faceA, faceB;
    int vertexA0, vertexA1, vertexB0, vertexB1;
    int rep0, rep1;
    int newA, newB; // -1 not split, 0 to be split, else the new vertex
    int smooth;     // 1 while the edge may be smoothed
    int next;       // the next older record of this key with the same side free
};

// One pair of representatives: the newest records of the pair whose side A, or side B, is
// still free. The records with a free side form a stack through EdgeInfo::next (a record
// has one side free until a second face fills it, then it leaves its stack).
struct CSubdivideEdgeKey {
    int rep0, rep1;
    int freeA, freeB; // newest record of the pair with that side free, -1 when none
    int next;         // next key in the same hash bucket
};

// Per old vertex: the sums the new vertex position is made of.
struct CSubdivideAccumulator {
    CVector3 faceSum;
    CVector3 edgeSum;
    int faces;
    int edges;
    int smooth;
};

struct CSubdivideWork {
    CArray<int> m_Rep;        // position representative per vertex
    CArray<EdgeInfo> m_Edges; // in order of first encounter; room for 4 per face
    CArray<CSubdivideEdgeKey> m_Keys;
    CArray<int> m_KeyBuckets;            // hash of the pair -> newest key of the bucket
    CArray<int> m_FaceEdges;             // 4 per face: the record of each corner's next edge
    CArray<CVector3> m_Centroid;         // per face
    CArray<int> m_FacePoint;             // per face: its new face point, -1 when none
    CArray<CSubdivideAccumulator> m_Acc; // per old vertex
};
