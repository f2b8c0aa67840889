#pragma once
// CGrassStraw: one grass straw, a two-segment chain anchor - base - middle - tip written
// by the straw builders of the grass and rolling-ball nodes and simulated and drawn by
// CRenderGrass. 29 floats. A straw at rest has anchor, base, middle and tip on one line
// spaced by the segment length h; anchor and base never move.
#include "util/colour.h"
#include "util/vector.h"

struct CGrassStraw {
    CVector3 m_Anchor;     // the base mirrored below the surface
    CVector3 m_Base;       // the mesh point
    CVector3 m_Middle;     // base + h x normal at rest
    CVector3 m_MiddlePrev; // the middle's position in the previous step
    CVector3 m_Tip;        // base + 2h x normal at rest
    CVector3 m_TipPrev;    // the tip's position in the previous step
    CVector3 m_Side;       // unit vector across the ribbon
    float m_Width;         // the ribbon reaches m_Width x m_Side to each side
    float m_Height;        // segment length h
    float m_HeightSq;      // h^2
    float m_Height2Sq;     // (2h)^2
    CColor m_Color = {0.0f, 0.0f, 0.0f, 1.0f};
};
static_assert(sizeof(CGrassStraw) == 29 * sizeof(float), "a straw is 29 floats");
