#pragma once
// CCamera: the view (left-handed look-at) and the projection parameters of a drawing pass;
// BuildProjection: the projection matrix the renderer derives from them.
//
// Matrices are 16 floats, row-major, for row vectors (see util/matrix.h).
#include "util/vector.h"

enum ECameraProjection {
    CAMERA_Perspective = 0,
    CAMERA_Orthographic = 1, // any value other than 1 means perspective
};

// Plain record, copied by value.
class CCamera {
public:
    // Field of view 45, near 1, far 100, perspective, looking down +z from the origin with
    // +y up (+x to the right).
    CCamera();

    // Stores the four values, then resets the view to the default look-at (eye at the
    // origin, looking down +z, +y up). Call LookAt afterwards for another view.
    void SetProjection(float fov, float zNear, float zFar, int kind);

    // Left-handed look-at: forward = target − eye, right = up × forward, up' = forward ×
    // right, each normalised. Degenerate input (target = eye, up parallel to the view)
    // gives zero axes instead of NaN.
    void LookAt(const CVector3& eye, const CVector3& target, const CVector3& up);

    float m_View[16];
    CVector3 m_Eye;
    CVector3 m_Right;
    CVector3 m_Up;
    CVector3 m_Forward;
    float m_Fov;          // degrees, vertical
    float m_Near;         // near distance
    float m_Far;          // far distance
    int m_ProjectionKind; // ECameraProjection
};

// Integer pixel rectangle, as the renderer keeps its virtual screen and render section.
struct CPixelRect {
    int left, top, right, bottom;
};

// The projection matrix for drawing `section` of the picture that covers `virtualScreen`
// (both in pixels), with the camera values fov (degrees, vertical), zNear, zFar and kind.
// While a framebuffer is bound (drawing into a render target) y is flipped, and a section
// of the virtual screen's size is its own reference (no offset).
//
// Perspective keeps M(3,3) = 1, so w = z + 1 and the divide is by z + 1: scenes are made
// for this, so it stays. Depth maps to OpenGL's −1..1. Several monitors each get their
// share of one picture through the x offset 4·(section centre − screen centre)/screen width
// and the y offset −8·(…)/screen height (the orthographic kind has no y offset).
// Empty rectangles, fov 0 or zNear == zFar give non-finite entries.
void BuildProjection(float* out, const CPixelRect& section, const CPixelRect& virtualScreen,
                     bool framebufferBound, float fov, float zNear, float zFar, int kind);
