/*
 * Mirrors the record's camera into its renderer and scales a pair of extents by the aspect ratio,
 * in float or clamped integer form.
 */
#include "scene/frameinfo.h"

#include "render/camera.h"
#include "render/render.h"
#include "util/safeint.h"

void CFrameInfo::SetCamera(CCamera* camera)
{
    m_pCamera = camera;
    if (m_pRender && camera)
        m_pRender->SetCamera(*camera);
}

void CFrameInfo::ScaleByAspect(float& x, float& y) const
{
    // A ratio of exactly 1 scales y by 1; a ratio of 0.5 doubles y.
    if (m_AspectRatio > 1.0f)
        x *= m_AspectRatio;
    else
        y *= 1.0f / m_AspectRatio;
}

void CFrameInfo::ScaleByAspect(int& x, int& y) const
{
    // Truncation toward zero, as a cast does; out-of-range products clamp.
    if (m_AspectRatio > 1.0f)
        x = SafeFloatToInt(float(x) * m_AspectRatio);
    else
        y = SafeFloatToInt(float(y) * (1.0f / m_AspectRatio));
}
