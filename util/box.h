#pragma once
// CBox: an axis-aligned box, the minimum corner then the maximum corner. The empty box
// (min 1e30, max -1e30 on every axis) is the neutral start for AddPoint and Merge.
// Matrices are 16 floats, row-major, applied to row vectors (translation in row 3).
#include "util/vector.h"

class CBox {
public:
    CBox() { Reset(); }
    CBox(const CVector3& min, const CVector3& max) : m_Min(min), m_Max(max) {}

    // The empty box.
    void Reset();

    CVector3 GetCenter() const;
    CVector3 GetSize() const;
    // min <= p <= max on all three axes (the faces are inside).
    bool Contains(const CVector3& p) const;
    void AddPoint(const CVector3& p);
    // Union with b.
    void Merge(const CBox& b);
    // Intersection with b, in place; the result may be empty (no check).
    void Intersect(const CBox& b);
    // (min x, min y, min z), (max x, min y, min z), (max x, max y, min z),
    // (min x, max y, min z), then the same four with max z.
    void GetCorners(CVector3 out[8]) const;
    // Grows this box by the eight corners of b, each transformed by m.
    void AddTransformedBox(const CBox& b, const float* m);
    // Replaces this box by the bounds of its own corners transformed by m.
    void Transform(const float* m);
    float GetSurfaceArea() const;
    float GetVolume() const;
    // min >= max on any axis (a flat box counts as empty).
    bool IsEmpty() const;
    // max >= min on at least one axis; the empty box is not valid.
    bool IsValid() const;
    // On every axis the larger minimum <= the smaller maximum (touching boxes overlap).
    bool Overlaps(const CBox& b) const;
    // Overlaps on x and z only.
    bool OverlapsXZ(const CBox& b) const;
    // Squared distance from p to the box; 0 inside.
    float GetSquaredDistance(const CVector3& p) const;
    // Slab test of the ray origin + t·dir (invDir = 1/dir per axis, exactly 0 for an axis
    // the ray runs parallel to). On a hit stores the entry distance t >= 0 (0 when the
    // origin is inside) in distance and returns true; distance is untouched on a miss.
    bool RayIntersect(float& distance, const CVector3& origin, const CVector3& invDir) const;
    // Whether box b moving by velocity per unit of time overlaps this box at some time in
    // [start, end].
    bool SweepIntersect(const CBox& b, const CVector3& velocity, float start, float end) const;
    // dot(n, centre) − d is less than half the length of the box's diagonal.
    bool PlaneTest(const CVector3& n, float d) const;

    CVector3 m_Min;
    CVector3 m_Max;
};
