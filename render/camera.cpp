/*
 * CCamera keeps a view matrix built by LookAt together with the projection parameters.
 * BuildProjection turns those parameters and two pixel rectangles into a projection matrix.
 * SetProjection resets the view, so any LookAt for the pass has to come after it.
 */
#include "render/camera.h"

#include "util/maths.h"
#include "util/matrix.h"

#include <cmath>

CCamera::CCamera()
{
    m_Fov = 45.0f;
    m_Near = 1.0f;
    m_Far = 100.0f;
    m_ProjectionKind = CAMERA_Perspective;
    LookAt({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f});
}

void CCamera::SetProjection(float fov, float zNear, float zFar, int kind)
{
    m_Fov = fov;
    m_Near = zNear;
    m_Far = zFar;
    m_ProjectionKind = kind;
    LookAt({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f});
}

void CCamera::LookAt(const CVector3& eye, const CVector3& target, const CVector3& up)
{
    // The normalised cross products make right and the new up perpendicular to forward, even when
    // the given up is not.
    const CVector3 forward = Vector3Normalize(target - eye);
    const CVector3 right = Vector3Normalize(Vector3Cross(up, forward));
    const CVector3 upAxis = Vector3Normalize(Vector3Cross(forward, right));

    m_Eye = eye;
    m_Right = right;
    m_Up = upAxis;
    m_Forward = forward;

    float* v = m_View;
    // The axes go into the columns, so a row vector times this matrix gives its coordinates along
    // right, up and forward.
    v[0] = right.x, v[1] = upAxis.x, v[2] = forward.x, v[3] = 0.0f;
    v[4] = right.y, v[5] = upAxis.y, v[6] = forward.y, v[7] = 0.0f;
    v[8] = right.z, v[9] = upAxis.z, v[10] = forward.z, v[11] = 0.0f;
    // For example, eye (0,0,-5) looking at the origin gives forward (0,0,1) and v[14] = 5, so the
    // origin ends up at depth 5.
    v[12] = -Vector3Dot(right, eye);
    v[13] = -Vector3Dot(upAxis, eye);
    v[14] = -Vector3Dot(forward, eye);
    v[15] = 1.0f;
}

void BuildProjection(float* m, const CPixelRect& section, const CPixelRect& virtualScreen,
                     bool framebufferBound, float fov, float zNear, float zFar, int kind)
{
    MatrixIdentity(m);

    const int cw = section.right - section.left;
    const int ch = section.bottom - section.top;
    const int ccx = (section.left + section.right) / 2;
    const int ccy = (section.top + section.bottom) / 2;

    int vcx, vcy, vw, vh;
    // Only a framebuffer section with the virtual screen's size uses its own centre as reference,
    // which makes ox and oy 0.
    if (framebufferBound && cw == virtualScreen.right - virtualScreen.left &&
        ch == virtualScreen.bottom - virtualScreen.top) {
        vcx = ccx;
        vcy = ccy;
        vw = cw;
        vh = ch;
    } else {
        vcx = (virtualScreen.left + virtualScreen.right) / 2;
        vcy = (virtualScreen.top + virtualScreen.bottom) / 2;
        vw = virtualScreen.right - virtualScreen.left;
        vh = virtualScreen.bottom - virtualScreen.top;
    }

    // These are the fractions of the screen the section covers: a 960-pixel-wide section of a
    // 1920-pixel screen gives wf 0.5.
    const float wf = float(cw) / float(vw);
    const float hf = float(ch) / float(vh);
    const float aspect = float(vw) / float(vh);
    // The factors are 4 and −8 over the whole screen's size; the layouts of several
    // monitors are made for exactly these.
    const float ox = 4.0f * (float(ccx) - float(vcx)) / float(vw);
    // For example, the left half of a 1920-wide screen has ccx 480 and vcx 960, so ox = 4 × (−480)
    // / 1920 = −1.
    const float oy = -8.0f * (float(ccy) - float(vcy)) / float(vh);
    // s flips y for render targets; the orthographic branch negates it again in m[5].
    const float s = framebufferBound ? -1.0f : 1.0f;
    const float n = zNear;
    const float f = zFar;

    if (kind == CAMERA_Orthographic) {
        m[0] = 2.0f / wf;
        m[5] = -2.0f * s / hf;
        m[10] = 2.0f / (f - n);
        m[12] = -ox;
        m[14] = -(f + n) / (f - n);
        return;
    }

    // The constant converts degrees to radians, and the angle is halved to get the half-angle of
    // the vertical view.
    const float angle = fov * 0.017453292f * 0.5f;
    const float t = float(std::tan(double(angle)));
    // The half-width uses the whole screen's aspect ratio scaled by wf, so each section keeps the
    // screen's proportions.
    const float hw = t * aspect * n * wf;
    const float hh = t * n * hf;
    m[0] = n / hw;
    m[5] = s * n / hh;
    m[8] = -ox;
    m[9] = -oy;
    m[10] = (f + n) / (f - n);
    m[11] = 1.0f;
    m[12] = -ox;
    m[13] = oy;
    m[14] = -2.0f * f * n / (f - n);
    // m[15] keeps the identity's 1: w = z + 1.
}
