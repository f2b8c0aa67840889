#pragma once
// Orientation and in-circle tests whose sign is exact for points whose coordinates are
// floats (any finite float, promoted to double). Each first evaluates in double with an
// error bound and returns that value when its sign is certain. Otherwise, where the
// coordinates' differences are exact and all integer multiples of one power of two over a
// short span (points of a grid), the same double evaluation is exact and is returned;
// elsewhere it evaluates the determinant exactly as an expansion (a sum of doubles that do
// not overlap) built from error-free sums and products, and returns the expansion's leading
// term. Products of float
// coordinates neither overflow nor underflow in double, so the exact stage is exact for all
// such inputs; for general doubles it is exact unless a product leaves double's range.
//
// The error-free sums and products rely on double arithmetic rounded to nearest with no
// extended precision and no fused multiply-add contraction (the build passes
// -ffp-contract=off and no fast-math). Pure functions: any thread.
#include <cmath>

namespace ExactPredicates {

// Relative error bounds of the double evaluations below (Shewchuk's constants, with
// eps = 2^-53).
constexpr double kEps = 1.1102230246251565e-16;
constexpr double kOrientBound = (3.0 + 16.0 * kEps) * kEps;
constexpr double kInCircleBound = (10.0 + 96.0 * kEps) * kEps;

double OrientExact(double ax, double ay, double bx, double by, double cx, double cy);
double InCircleExact(double ax, double ay, double bx, double by, double cx, double cy, double dx,
                     double dy);

// Above 0 when a, b, c turn counter-clockwise (y up), below 0 clockwise, 0 when collinear.
inline double Orient(double ax, double ay, double bx, double by, double cx, double cy)
{
    const double left = (ax - cx) * (by - cy);
    const double right = (ay - cy) * (bx - cx);
    const double det = left - right;
    // No early return on the terms' signs: the branches would follow the data.
    const double bound = kOrientBound * (std::fabs(left) + std::fabs(right));
    if (std::fabs(det) > bound) // one branch, taken almost always
        return det;
    return OrientExact(ax, ay, bx, by, cx, cy);
}

// Above 0 when d lies strictly inside the circle through the counter-clockwise a, b, c
// (below 0 outside, 0 on it); the sign flips for clockwise a, b, c.
inline double InCircle(double ax, double ay, double bx, double by, double cx, double cy, double dx,
                       double dy)
{
    const double adx = ax - dx, ady = ay - dy;
    const double bdx = bx - dx, bdy = by - dy;
    const double cdx = cx - dx, cdy = cy - dy;
    const double bdxcdy = bdx * cdy, cdxbdy = cdx * bdy;
    const double cdxady = cdx * ady, adxcdy = adx * cdy;
    const double adxbdy = adx * bdy, bdxady = bdx * ady;
    const double alift = adx * adx + ady * ady;
    const double blift = bdx * bdx + bdy * bdy;
    const double clift = cdx * cdx + cdy * cdy;
    const double det =
        alift * (bdxcdy - cdxbdy) + blift * (cdxady - adxcdy) + clift * (adxbdy - bdxady);
    const double permanent = (std::fabs(bdxcdy) + std::fabs(cdxbdy)) * alift +
                             (std::fabs(cdxady) + std::fabs(adxcdy)) * blift +
                             (std::fabs(adxbdy) + std::fabs(bdxady)) * clift;
    const double bound = kInCircleBound * permanent;
    if (std::fabs(det) > bound) // one branch, taken almost always
        return det;
    return InCircleExact(ax, ay, bx, by, cx, cy, dx, dy);
}

} // namespace ExactPredicates
