#include "nodes/object/exactpredicates.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

// An expansion is an array of doubles, smallest magnitude first, whose exact sum is the
// value; no two of its terms overlap (each term's lowest set bit lies above the next
// smaller term's highest), so the last term carries the sign. Zero terms are dropped; the
// value 0 is the one-term expansion {0}.

namespace ExactPredicates {
namespace {

// a + b = x + y exactly, x the rounded sum.
inline void TwoSum(double a, double b, double& x, double& y)
{
    x = a + b;
    const double bVirtual = x - a;
    const double aVirtual = x - bVirtual;
    y = (a - aVirtual) + (b - bVirtual);
}

// a - b = x + y exactly, x the rounded difference.
inline void TwoDiff(double a, double b, double& x, double& y)
{
    x = a - b;
    const double bVirtual = a - x;
    const double aVirtual = x + bVirtual;
    y = (a - aVirtual) + (bVirtual - b);
}

// a = hi + lo with hi and lo of at most 26 significant bits each, so that products of
// halves are exact.
inline void Split(double a, double& hi, double& lo)
{
    const double c = 134217729.0 * a; // 2^27 + 1
    const double big = c - a;
    hi = c - big;
    lo = a - hi;
}

// a * b = x + y exactly, x the rounded product (no fused multiply-add: the halves do it).
inline void TwoProduct(double a, double b, double& x, double& y)
{
    x = a * b;
    double ahi, alo, bhi, blo;
    Split(a, ahi, alo);
    Split(b, bhi, blo);
    const double err1 = x - ahi * bhi;
    const double err2 = err1 - alo * bhi;
    const double err3 = err2 - ahi * blo;
    y = alo * blo - err3;
}

// The exact a - b as an expansion of one or two terms in h; returns the length.
int Diff(double a, double b, double* h)
{
    double x, y;
    TwoDiff(a, b, x, y);
    int n = 0;
    if (y != 0.0)
        h[n++] = y;
    h[n++] = x;
    return n;
}

// h = e + f (h has room for en + fn terms and is neither e nor f): the terms of both merged
// by magnitude, summed from the smallest up with each step's rounding error kept as a term.
int Sum(const double* e, int en, const double* f, int fn, double* h)
{
    int i = 0, j = 0, n = 0;
    auto next = [&]() {
        if (j >= fn || (i < en && std::fabs(e[i]) < std::fabs(f[j])))
            return e[i++];
        return f[j++];
    };
    double q = next();
    while (i < en || j < fn) {
        double sum, err;
        TwoSum(q, next(), sum, err);
        if (err != 0.0)
            h[n++] = err;
        q = sum;
    }
    if (q != 0.0 || n == 0)
        h[n++] = q;
    return n;
}

// h = e * b (h has room for 2 en terms and is not e).
int Scale(const double* e, int en, double b, double* h)
{
    int n = 0;
    double q, err;
    TwoProduct(e[0], b, q, err);
    if (err != 0.0)
        h[n++] = err;
    for (int i = 1; i < en; ++i) {
        double product, productErr, sum;
        TwoProduct(e[i], b, product, productErr);
        TwoSum(q, productErr, sum, err);
        if (err != 0.0)
            h[n++] = err;
        TwoSum(product, sum, q, err);
        if (err != 0.0)
            h[n++] = err;
    }
    if (q != 0.0 || n == 0)
        h[n++] = q;
    return n;
}

// h = e * f, the sum of e scaled by each term of f (h has room for 2 en fn terms). `work`
// has room for 2 en (fn + 1) terms.
int Multiply(const double* e, int en, const double* f, int fn, double* h, double* work)
{
    double* scaled = work;
    double* partial = work + 2 * en;
    int n = Scale(e, en, f[0], h);
    for (int k = 1; k < fn; ++k) {
        const int sn = Scale(e, en, f[k], scaled);
        std::copy(h, h + n, partial);
        n = Sum(partial, n, scaled, sn, h);
    }
    return n;
}

void Negate(double* e, int en)
{
    for (int i = 0; i < en; ++i)
        e[i] = -e[i];
}

// e * f - g * h for expansions of at most two terms each, into out (room for 16 terms).
int CrossTerm(const double* e, int en, const double* f, int fn, const double* g, int gn,
              const double* h, int hn, double* out)
{
    double left[8], right[8], work[16];
    const int ln = Multiply(e, en, f, fn, left, work);
    const int rn = Multiply(g, gn, h, hn, right, work);
    Negate(right, rn);
    return Sum(left, ln, right, rn, out);
}

// e * e + f * f for expansions of at most two terms each, into out (room for 16 terms).
int SquareSum(const double* e, int en, const double* f, int fn, double* out)
{
    double left[8], right[8], work[16];
    const int ln = Multiply(e, en, e, en, left, work);
    const int rn = Multiply(f, fn, f, fn, right, work);
    return Sum(left, ln, right, rn, out);
}

// Whether the doubles v[0..n) (zeros allowed) are all integer multiples of one power of two
// u and below 2^span u in magnitude, with u and the largest far enough from double's limits
// that a product of four of them and small sums of such products stay normal and finite.
bool WithinSpan(const double* v, int n, int span)
{
    int low = INT_MAX, high = INT_MIN;
    for (int i = 0; i < n; ++i) {
        if (v[i] == 0.0)
            continue;
        uint64_t bits;
        std::memcpy(&bits, &v[i], sizeof bits);
        const int biased = int(bits >> 52) & 0x7ff;
        if (biased == 0 || biased == 0x7ff)
            return false; // subnormal, infinite or NaN
        const uint64_t significand = (bits & ((uint64_t(1) << 52) - 1)) | (uint64_t(1) << 52);
        // v = significand * 2^(biased - 1075), below 2^(biased - 1022).
        low = std::min(low, biased - 1075 + __builtin_ctzll(significand));
        high = std::max(high, biased - 1023);
    }
    if (high == INT_MIN)
        return true; // all zero
    return low >= -255 && high <= 250 && high - low + 1 <= span;
}

// The widest spans (in bits, of the differences) at which the double evaluations are exact,
// every product and sum in them an integer multiple of a power of u below 2^53 of it: the
// orientation's products and their difference stay below 2^(2 span + 1) u^2; the
// in-circle's lifts and minors below 2^(2 span + 1) u^2, its three products of one of each
// and their sum below 2^(4 span + 4) u^4.
constexpr int kOrientSpan = 26;
constexpr int kInCircleSpan = 12;

} // namespace

double OrientExact(double ax, double ay, double bx, double by, double cx, double cy)
{
    double acx[2], acy[2], bcx[2], bcy[2], det[16];
    const int acxn = Diff(ax, cx, acx), acyn = Diff(ay, cy, acy);
    const int bcxn = Diff(bx, cx, bcx), bcyn = Diff(by, cy, bcy);
    // Exact differences over a short span (points of a grid): the double evaluation is exact.
    if (acxn == 1 && acyn == 1 && bcxn == 1 && bcyn == 1) {
        const double d[4] = {acx[0], acy[0], bcx[0], bcy[0]};
        if (WithinSpan(d, 4, kOrientSpan))
            return acx[0] * bcy[0] - acy[0] * bcx[0];
    }
    const int n = CrossTerm(acx, acxn, bcy, bcyn, acy, acyn, bcx, bcxn, det);
    return det[n - 1];
}

double InCircleExact(double ax, double ay, double bx, double by, double cx, double cy, double dx,
                     double dy)
{
    double adx[2], ady[2], bdx[2], bdy[2], cdx[2], cdy[2];
    const int adxn = Diff(ax, dx, adx), adyn = Diff(ay, dy, ady);
    const int bdxn = Diff(bx, dx, bdx), bdyn = Diff(by, dy, bdy);
    const int cdxn = Diff(cx, dx, cdx), cdyn = Diff(cy, dy, cdy);
    // Exact differences over a short span (points of a grid, where four points share a
    // circle in every cell): the double evaluation, in the filter's order, is exact.
    if (adxn == 1 && adyn == 1 && bdxn == 1 && bdyn == 1 && cdxn == 1 && cdyn == 1) {
        const double d[6] = {adx[0], ady[0], bdx[0], bdy[0], cdx[0], cdy[0]};
        if (WithinSpan(d, 6, kInCircleSpan)) {
            const double a1 = adx[0], a2 = ady[0], b1 = bdx[0], b2 = bdy[0];
            const double c1 = cdx[0], c2 = cdy[0];
            const double alift = a1 * a1 + a2 * a2, blift = b1 * b1 + b2 * b2;
            const double clift = c1 * c1 + c2 * c2;
            return alift * (b1 * c2 - c1 * b2) + blift * (c1 * a2 - a1 * c2) +
                   clift * (a1 * b2 - b1 * a2);
        }
    }
    // The three 2x2 minors and the three lifts, 16 terms at most each.
    double bc[16], ca[16], ab[16], alift[16], blift[16], clift[16];
    const int bcn = CrossTerm(bdx, bdxn, cdy, cdyn, cdx, cdxn, bdy, bdyn, bc);
    const int can = CrossTerm(cdx, cdxn, ady, adyn, adx, adxn, cdy, cdyn, ca);
    const int abn = CrossTerm(adx, adxn, bdy, bdyn, bdx, bdxn, ady, adyn, ab);
    const int aln = SquareSum(adx, adxn, ady, adyn, alift);
    const int bln = SquareSum(bdx, bdxn, bdy, bdyn, blift);
    const int cln = SquareSum(cdx, cdxn, cdy, cdyn, clift);
    // alift bc + blift ca + clift ab: 512 terms at most each, 1536 together.
    double work[1024], a[512], b[512], c[512], ab2[1024], det[1536];
    const int an = Multiply(alift, aln, bc, bcn, a, work);
    const int bn = Multiply(blift, bln, ca, can, b, work);
    const int cn = Multiply(clift, cln, ab, abn, c, work);
    const int ab2n = Sum(a, an, b, bn, ab2);
    const int n = Sum(ab2, ab2n, c, cn, det);
    return det[n - 1];
}

} // namespace ExactPredicates
