// The orientation and in-circle tests against exact integer arithmetic: every float is an
// integer times 2^-149, so both determinants are integers times a power of two whose sign
// a plain big-integer evaluation gives. Hard cases by hand (tiny beside large, nearly
// co-circular, collinear), then a seeded sweep of such sets.
#include "nodes/object/exactpredicates.h"

#include "util/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <numeric>
#include <vector>

namespace {

// Sign and magnitude, 32-bit limbs, least significant first, no leading zero limbs.
struct SBig {
    bool negative = false;
    std::vector<uint32_t> limbs;
};

void Trim(SBig& a)
{
    while (!a.limbs.empty() && a.limbs.back() == 0)
        a.limbs.pop_back();
    if (a.limbs.empty())
        a.negative = false;
}

// v * 2^shift, which must be an integer (for every float with shift 149).
SBig FromDouble(double v, int shift)
{
    SBig r;
    if (v == 0.0)
        return r;
    int exponent;
    const double fraction = std::frexp(std::fabs(v), &exponent);
    uint64_t mantissa = uint64_t(std::ldexp(fraction, 53)); // |v| = mantissa 2^(exponent-53)
    int bits = exponent - 53 + shift;
    if (bits < 0) {
        EXPECT_EQ(mantissa & ((uint64_t(1) << -bits) - 1), 0u) << v << " is no integer";
        mantissa >>= -bits;
        bits = 0;
    }
    r.limbs.assign(size_t(bits / 32 + 3), 0u);
    const int word = bits / 32, bit = bits % 32;
    r.limbs[size_t(word)] = uint32_t(mantissa << bit);
    r.limbs[size_t(word) + 1] = uint32_t(mantissa >> (32 - bit));
    r.limbs[size_t(word) + 2] = bit ? uint32_t(mantissa >> (64 - bit)) : 0u;
    r.negative = v < 0.0;
    Trim(r);
    return r;
}

int CompareMagnitude(const SBig& a, const SBig& b)
{
    if (a.limbs.size() != b.limbs.size())
        return a.limbs.size() < b.limbs.size() ? -1 : 1;
    for (size_t i = a.limbs.size(); i-- > 0;) {
        if (a.limbs[i] != b.limbs[i])
            return a.limbs[i] < b.limbs[i] ? -1 : 1;
    }
    return 0;
}

SBig Add(const SBig& a, const SBig& b)
{
    SBig r;
    if (a.negative == b.negative) {
        r.negative = a.negative;
        uint64_t carry = 0;
        for (size_t i = 0; i < std::max(a.limbs.size(), b.limbs.size()) || carry; ++i) {
            const uint64_t s = carry + (i < a.limbs.size() ? a.limbs[i] : 0) +
                               (i < b.limbs.size() ? b.limbs[i] : 0);
            r.limbs.push_back(uint32_t(s));
            carry = s >> 32;
        }
    } else {
        const bool aLarger = CompareMagnitude(a, b) >= 0;
        const SBig& big = aLarger ? a : b;
        const SBig& small = aLarger ? b : a;
        r.negative = big.negative;
        int64_t borrow = 0;
        for (size_t i = 0; i < big.limbs.size(); ++i) {
            int64_t d = int64_t(big.limbs[i]) - borrow -
                        int64_t(i < small.limbs.size() ? small.limbs[i] : 0);
            borrow = d < 0;
            r.limbs.push_back(uint32_t(d + (borrow << 32)));
        }
    }
    Trim(r);
    return r;
}

SBig Negated(SBig a)
{
    a.negative = !a.negative;
    Trim(a);
    return a;
}

SBig Sub(const SBig& a, const SBig& b)
{
    return Add(a, Negated(b));
}

SBig Mul(const SBig& a, const SBig& b)
{
    SBig r;
    r.limbs.assign(a.limbs.size() + b.limbs.size(), 0u);
    for (size_t i = 0; i < a.limbs.size(); ++i) {
        uint64_t carry = 0;
        for (size_t j = 0; j < b.limbs.size(); ++j) {
            const uint64_t t = uint64_t(a.limbs[i]) * b.limbs[j] + r.limbs[i + j] + carry;
            r.limbs[i + j] = uint32_t(t);
            carry = t >> 32;
        }
        r.limbs[i + b.limbs.size()] = uint32_t(carry);
    }
    r.negative = a.negative != b.negative;
    Trim(r);
    return r;
}

int Sign(const SBig& a)
{
    return a.limbs.empty() ? 0 : a.negative ? -1 : 1;
}

int Sign(double v)
{
    return v > 0.0 ? 1 : v < 0.0 ? -1 : 0;
}

struct SPt {
    float x, y;
};

// A point of doubles; the references below take the power of two that makes every
// coordinate an integer (149 for every float).
struct SDPt {
    double x, y;
};

int ReferenceOrient(SDPt a, SDPt b, SDPt c, int shift)
{
    const SBig cx = FromDouble(c.x, shift), cy = FromDouble(c.y, shift);
    const SBig acx = Sub(FromDouble(a.x, shift), cx), acy = Sub(FromDouble(a.y, shift), cy);
    const SBig bcx = Sub(FromDouble(b.x, shift), cx), bcy = Sub(FromDouble(b.y, shift), cy);
    return Sign(Sub(Mul(acx, bcy), Mul(acy, bcx)));
}

int ReferenceInCircle(SDPt a, SDPt b, SDPt c, SDPt d, int shift)
{
    const SBig dx = FromDouble(d.x, shift), dy = FromDouble(d.y, shift);
    const SBig adx = Sub(FromDouble(a.x, shift), dx), ady = Sub(FromDouble(a.y, shift), dy);
    const SBig bdx = Sub(FromDouble(b.x, shift), dx), bdy = Sub(FromDouble(b.y, shift), dy);
    const SBig cdx = Sub(FromDouble(c.x, shift), dx), cdy = Sub(FromDouble(c.y, shift), dy);
    const SBig alift = Add(Mul(adx, adx), Mul(ady, ady));
    const SBig blift = Add(Mul(bdx, bdx), Mul(bdy, bdy));
    const SBig clift = Add(Mul(cdx, cdx), Mul(cdy, cdy));
    const SBig det = Add(Add(Mul(alift, Sub(Mul(bdx, cdy), Mul(cdx, bdy))),
                             Mul(blift, Sub(Mul(cdx, ady), Mul(adx, cdy)))),
                         Mul(clift, Sub(Mul(adx, bdy), Mul(bdx, ady))));
    return Sign(det);
}

int ReferenceOrient(SPt a, SPt b, SPt c)
{
    return ReferenceOrient({a.x, a.y}, {b.x, b.y}, {c.x, c.y}, 149);
}

int ReferenceInCircle(SPt a, SPt b, SPt c, SPt d)
{
    return ReferenceInCircle({a.x, a.y}, {b.x, b.y}, {c.x, c.y}, {d.x, d.y}, 149);
}

int Orient(SPt a, SPt b, SPt c)
{
    return Sign(ExactPredicates::Orient(a.x, a.y, b.x, b.y, c.x, c.y));
}

int InCircle(SPt a, SPt b, SPt c, SPt d)
{
    return Sign(ExactPredicates::InCircle(a.x, a.y, b.x, b.y, c.x, c.y, d.x, d.y));
}

// Both predicates on every order of the four points that changes their sign, against the
// reference; `expected` (when not 2) is the in-circle sign of a, b, c, d.
void ExpectExact(SPt a, SPt b, SPt c, SPt d, int expectedInCircle = 2)
{
    const SPt p[4] = {a, b, c, d};
    const int orders[][4] = {{0, 1, 2, 3}, {1, 0, 2, 3}, {3, 1, 2, 0}, {0, 3, 2, 1}, {0, 1, 3, 2}};
    for (const auto& o : orders) {
        EXPECT_EQ(InCircle(p[o[0]], p[o[1]], p[o[2]], p[o[3]]),
                  ReferenceInCircle(p[o[0]], p[o[1]], p[o[2]], p[o[3]]))
            << "in-circle order " << o[0] << o[1] << o[2] << o[3];
        EXPECT_EQ(Orient(p[o[0]], p[o[1]], p[o[3]]), ReferenceOrient(p[o[0]], p[o[1]], p[o[3]]))
            << "orient order " << o[0] << o[1] << o[3];
    }
    if (expectedInCircle != 2) {
        EXPECT_EQ(InCircle(a, b, c, d), expectedInCircle);
    }
}

// The reference itself on values whose sign is known by hand.
TEST(ExactPredicates, ReferenceKnowsPlainCases)
{
    EXPECT_EQ(ReferenceOrient({0, 0}, {1, 0}, {0, 1}), 1);
    EXPECT_EQ(ReferenceOrient({0, 0}, {0, 1}, {1, 0}), -1);
    EXPECT_EQ(ReferenceOrient({1e-30f, 1e-30f}, {3e38f, 3e38f}, {-2, -2}), 0);
    EXPECT_EQ(ReferenceOrient({0, 0}, {1e-45f, 0}, {0, 1e-45f}), 1);
    EXPECT_EQ(ReferenceOrient({0, 0}, {0x1p-149f, 0x1p-148f}, {0x1p-148f, 0x1p-147f}), 0);
    EXPECT_EQ(ReferenceOrient({-3e38f, 0}, {3e38f, 1e-45f}, {0, 0}), -1);
    EXPECT_EQ(ReferenceInCircle({1, 0}, {0, 1}, {-1, 0}, {0, 0}), 1);
    EXPECT_EQ(ReferenceInCircle({1, 0}, {0, 1}, {-1, 0}, {0, -1}), 0);
    EXPECT_EQ(ReferenceInCircle({1, 0}, {0, 1}, {-1, 0}, {0, -1.0000001f}), -1);
}

TEST(ExactPredicates, HardCasesMatchExactArithmetic)
{
    struct SCase {
        const char* name;
        SPt a, b, c, d;
        int inCircle; // the sign by hand, 2 when only the reference knows it
    };
    const SCase cases[] = {
        // The circle through the first three has centre (5, 0) and passes through the
        // origin; the fourth lies about 1e-25 inside it in squared distance.
        {"tiny point on a circle of size 5",
         {9, -3},
         {9, 3},
         {5, 5},
         {2.99899564e-13f, 1.73176068e-06f},
         2},
        {"origin on that circle", {9, -3}, {9, 3}, {5, 5}, {0, 0}, 0},
        {"tiny point just off the circle", {9, -3}, {9, 3}, {5, 5}, {1e-13f, 0}, 1},
        {"tiny point just outside", {9, -3}, {9, 3}, {5, 5}, {-1e-13f, 0}, -1},
        {"tiny points beside a large one",
         {1e-13f, 2e-13f},
         {3e-13f, -1e-13f},
         {10, 10},
         {2e-13f, 5e-14f},
         2},
        {"four tiny points of unlike size", {1e-13f, 0}, {0, 1e-6f}, {-3e-10f, 0}, {0, -7e-13f}, 2},
        {"co-circular grid cell", {0, 0}, {1, 0}, {1, 1}, {0, 1}, 0},
        {"co-circular cell far from the origin",
         {1e6f, 1e6f},
         {1e6f + 1, 1e6f},
         {1e6f + 1, 1e6f + 1},
         {1e6f, 1e6f + 1},
         0},
        {"circle of radius 1e6 through a tiny point",
         {2e6f, 0},
         {1e6f, 1e6f},
         {0, -1e-30f},
         {1e6f, -1e6f},
         2},
        {"collinear across magnitudes",
         {1e-13f, 1e-13f},
         {5, 5},
         {3e38f, 3e38f},
         {1e-6f, 1e-6f},
         2},
        {"huge beside tiny", {-3e38f, -3e38f}, {3e38f, -3e38f}, {0, 3e38f}, {1e-45f, 1e-45f}, 1},
        {"denormals", {1e-45f, 0}, {0, 1e-45f}, {-1e-45f, 0}, {0, -1e-45f}, 0},
        {"nearly collinear", {0.1f, 0.2f}, {0.3f, 0.6f}, {0.7f, 1.4f}, {0.5f, 1.0f}, 2},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectExact(c.a, c.b, c.c, c.d, c.inCircle);
    }
    // The long-double re-evaluation this replaces gave 0 for the first case.
    EXPECT_EQ(InCircle(cases[0].a, cases[0].b, cases[0].c, cases[0].d),
              ReferenceInCircle(cases[0].a, cases[0].b, cases[0].c, cases[0].d));
    EXPECT_NE(ReferenceInCircle(cases[0].a, cases[0].b, cases[0].c, cases[0].d), 0);
}

float Mixed(CRandom& r)
{
    // 1e-13 to 10, either sign, sometimes an exact small integer.
    if (r.GetInt(4) == 0)
        return float(r.GetInt(21) - 10);
    return r.GetSignedFloat() * std::pow(10.0f, 1.0f - 14.0f * r.GetFloat());
}

double PlainInCircle(SDPt a, SDPt b, SDPt c, SDPt d)
{
    const double adx = a.x - d.x, ady = a.y - d.y;
    const double bdx = b.x - d.x, bdy = b.y - d.y;
    const double cdx = c.x - d.x, cdy = c.y - d.y;
    return (adx * adx + ady * ady) * (bdx * cdy - cdx * bdy) +
           (bdx * bdx + bdy * bdy) * (cdx * ady - adx * cdy) +
           (cdx * cdx + cdy * cdy) * (adx * bdy - bdx * ady);
}

// Four points of a hard kind: mixed magnitudes, a fourth point on (rounded) or just off the
// circle of three, or a third point on (rounded) the line of two.
void HardSet(CRandom& r, int kind, SPt p[4])
{
    for (int i = 0; i < 4; ++i)
        p[i] = {Mixed(r), Mixed(r)};
    if (kind == 1) {
        // Three integer points on a circle through the origin (centre (a, b): the origin's
        // antipode, its projections on the axes and its two quarter turns) and a fourth
        // near the origin.
        int a = 0, b = 0;
        while (a == 0 || b == 0 || a == b || a == -b) {
            a = r.GetInt(21) - 10;
            b = r.GetInt(21) - 10;
        }
        const SPt onCircle[5] = {{float(2 * a), 0},
                                 {0, float(2 * b)},
                                 {float(2 * a), float(2 * b)},
                                 {float(a + b), float(b - a)},
                                 {float(a - b), float(a + b)}};
        const int skip = r.GetInt(5), skip2 = (skip + 1 + r.GetInt(4)) % 5;
        for (int i = 0, k = 0; i < 5; ++i) {
            if (i != skip && i != skip2)
                p[k++] = onCircle[i];
        }
        // Along the circle from the origin by s (1e-13 to 1e-6), rounded to floats: the
        // determinant is far below its terms.
        const double radius = std::hypot(double(a), double(b));
        const double s = r.GetSignedFloat() * std::pow(10.0, -6.0 - 7.0 * r.GetFloat());
        const double inward = s * s / (2.0 * radius);
        p[3] = {float((-b * s + a * inward) / radius), float((a * s + b * inward) / radius)};
    } else if (kind == 2) {
        // Four points on one small circle far from the origin, rounded to floats.
        const double cx = Mixed(r) * 1e5, cy = Mixed(r), radius = std::fabs(Mixed(r)) + 1e-6;
        for (int i = 0; i < 4; ++i) {
            const double a = 6.283185307179586 * r.GetFloat();
            p[i] = {float(cx + radius * std::cos(a)), float(cy + radius * std::sin(a))};
        }
    } else if (kind == 3) {
        // A point on the line of two others, rounded to floats, and moved by an ulp.
        const double t = r.GetSignedFloat() * 3.0;
        p[3] = {float(p[0].x + t * (double(p[1].x) - p[0].x)),
                float(p[0].y + t * (double(p[1].y) - p[0].y))};
        if (r.GetInt(2))
            p[3].x = std::nextafter(p[3].x, r.GetInt(2) ? 1e30f : -1e30f);
    }
}

TEST(ExactPredicates, SeededSweepMatchesExactArithmetic)
{
    CRandom r(20261215);
    int plainWrong = 0;
    for (int i = 0; i < 4000; ++i) {
        SPt p[4];
        HardSet(r, i % 4, p);
        SCOPED_TRACE(i);
        const int in = InCircle(p[0], p[1], p[2], p[3]);
        ASSERT_EQ(in, ReferenceInCircle(p[0], p[1], p[2], p[3]))
            << p[0].x << "," << p[0].y << " " << p[1].x << "," << p[1].y << " " << p[2].x << ","
            << p[2].y << " " << p[3].x << "," << p[3].y;
        ASSERT_EQ(Orient(p[0], p[1], p[3]), ReferenceOrient(p[0], p[1], p[3]));
        ASSERT_EQ(Orient(p[3], p[2], p[1]), ReferenceOrient(p[3], p[2], p[1]));
        // The exact stage alone agrees too, and plain double arithmetic often does not.
        ASSERT_EQ(Sign(ExactPredicates::InCircleExact(p[0].x, p[0].y, p[1].x, p[1].y, p[2].x,
                                                      p[2].y, p[3].x, p[3].y)),
                  in);
        plainWrong += Sign(PlainInCircle({p[0].x, p[0].y}, {p[1].x, p[1].y}, {p[2].x, p[2].y},
                                         {p[3].x, p[3].y})) != in;
    }
    EXPECT_GT(plainWrong, 400) << "the sweep is hard";
}

// A double whose 53 significant bits are all in use (the lowest one set), in
// [2^e, 2^(e+1)) or its negative.
double FullMantissa(CRandom& r, int e)
{
    const uint64_t low = (uint64_t(r.Next()) << 32 | r.Next()) & ((uint64_t(1) << 52) - 1);
    const double v = std::ldexp(double(low | (uint64_t(1) << 52) | 1), e - 52);
    return r.GetInt(2) ? v : -v;
}

// The power of two that makes every coordinate of the points an integer.
int IntegerShift(std::initializer_list<SDPt> points)
{
    int shift = 0;
    for (const SDPt& p : points) {
        for (double v : {p.x, p.y}) {
            int e;
            std::frexp(v, &e);
            if (v != 0.0)
                shift = std::max(shift, 53 - e);
        }
    }
    return shift;
}

// An odd integer of 27 bits below sqrt(2^53): the product of two has 53 bits, exactly.
double Factor(CRandom& r)
{
    return double(((uint32_t(1) << 26) + r.Next() % (94906265 - (1u << 26))) | 1);
}

// The exact stages decide on doubles too, where the error-free products split every
// factor of 53 bits into halves. Sets of such doubles, half of them then moved by an ulp,
// against exact integer arithmetic: near-collinear and near-co-circular ones (points of a
// line or a circle rounded to doubles), of one or of mixed magnitudes, and exactly
// degenerate ones whose terms are equal products of other factors (a rounding error in a
// product no longer cancels): (m1 m2, m1 m3), (m2 m4, m3 m4) and the origin are collinear,
// (2 u, 0), (0, 2 v), (2 u, 2 v) and the origin co-circular.
TEST(ExactPredicates, ExactStagesMatchExactArithmeticOnFullMantissas)
{
    CRandom r(53);
    int plainWrong[2] = {};
    constexpr int kSets = 2000;
    for (int i = 0; i < kSets; ++i) {
        SCOPED_TRACE(i);
        const int spread = i % 4 < 2 ? 2 : 30; // exponents of the coordinates within +-spread
        auto any = [&] { return FullMantissa(r, r.GetInt(2 * spread + 1) - spread); };
        SDPt a, b, c, q[4];
        if (i % 2 == 0) {
            // Three points near a line: c on the line through a and b, rounded.
            a = {any(), any()};
            b = {any(), any()};
            const double t = FullMantissa(r, r.GetInt(3) - 1);
            c = {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
            // Four points near a circle of full-mantissa centre and radius, rounded.
            const SDPt centre = {any(), any()};
            const double radius = std::fabs(any());
            for (SDPt& p : q) {
                const double angle = 6.283185307179586 * r.GetFloat();
                p = {centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)};
            }
        } else {
            const double m1 = Factor(r), m2 = Factor(r), m3 = Factor(r), m4 = Factor(r);
            const int ea = r.GetInt(2 * spread + 1) - spread - 53;
            const int eb = r.GetInt(2 * spread + 1) - spread - 53;
            a = {std::ldexp(m1 * m2, ea), std::ldexp(m1 * m3, ea)};
            b = {std::ldexp(m2 * m4, eb), std::ldexp(m3 * m4, eb)};
            c = {0, 0};
            const double u = any(), v = any();
            q[0] = {2 * u, 0};
            q[1] = {0, 2 * v};
            q[2] = {2 * u, 2 * v};
            q[3] = {0, 0};
        }
        if (r.GetInt(2)) {
            a.x = std::nextafter(a.x, r.GetInt(2) ? 1e300 : -1e300);
            SDPt& moved = q[r.GetInt(3)];
            double& v = std::fabs(moved.x) > std::fabs(moved.y) ? moved.x : moved.y;
            v = std::nextafter(v, r.GetInt(2) ? 1e300 : -1e300);
        }
        const int orient = ReferenceOrient(a, b, c, IntegerShift({a, b, c}));
        ASSERT_EQ(Sign(ExactPredicates::OrientExact(a.x, a.y, b.x, b.y, c.x, c.y)), orient)
            << std::hexfloat << a.x << "," << a.y << " " << b.x << "," << b.y << " " << c.x << ","
            << c.y;
        ASSERT_EQ(Sign(ExactPredicates::Orient(a.x, a.y, b.x, b.y, c.x, c.y)), orient);
        const int in =
            ReferenceInCircle(q[0], q[1], q[2], q[3], IntegerShift({q[0], q[1], q[2], q[3]}));
        ASSERT_EQ(Sign(ExactPredicates::InCircleExact(q[0].x, q[0].y, q[1].x, q[1].y, q[2].x,
                                                      q[2].y, q[3].x, q[3].y)),
                  in)
            << std::hexfloat << q[0].x << "," << q[0].y << " " << q[1].x << "," << q[1].y << " "
            << q[2].x << "," << q[2].y << " " << q[3].x << "," << q[3].y;
        ASSERT_EQ(Sign(ExactPredicates::InCircle(q[0].x, q[0].y, q[1].x, q[1].y, q[2].x, q[2].y,
                                                 q[3].x, q[3].y)),
                  in);
        // Plain double arithmetic often gets them wrong.
        const double plainOrient = (a.x - c.x) * (b.y - c.y) - (a.y - c.y) * (b.x - c.x);
        plainWrong[0] += Sign(plainOrient) != orient;
        plainWrong[1] += Sign(PlainInCircle(q[0], q[1], q[2], q[3])) != in;
    }
    EXPECT_GT(plainWrong[0], kSets / 10) << "the orientations are hard";
    EXPECT_GT(plainWrong[1], kSets / 10) << "the in-circle tests are hard";
}

// In-circle sets whose double evaluation has the wrong sign while lying more than 3 units
// of rounding (eps times the permanent, the sum of the terms' magnitudes) from 0: beyond
// the orientation's bound, within the 10 units the in-circle evaluation may err by, so
// only the exact stage decides them. Found by moving points near a circle by ulps so as
// to grow the evaluation's rounding error.
TEST(ExactPredicates, InCircleDoubleSignWrongWithinItsBoundIsDecidedExactly)
{
    const SDPt cases[][4] = {
        {{-0.6432563484234977, 0.03138171422671676},
         {0.1951873668792682, 2.32814988245172},
         {0.2544204295657403, -0.12131509062491586},
         {-0.8201566581130655, 2.035401150735682}},
        {{-0.6247438807209377, -1.8362276539629525},
         {0.6175731588263079, 0.3504744708663394},
         {-0.9575604389032977, -1.5293465393495136},
         {-0.44587535470402134, 0.38547097490025384}},
        {{-0.9335137858319336, 3.360578593676531},
         {-0.32141596340865847, 1.6388409991640727},
         {-0.5914046284075727, 1.8731383120267575},
         {1.6829993124386662, 1.8570282520404089}},
    };
    for (const auto& q : cases) {
        SCOPED_TRACE(&q - cases);
        const int exact =
            ReferenceInCircle(q[0], q[1], q[2], q[3], IntegerShift({q[0], q[1], q[2], q[3]}));
        // The double evaluation and its permanent, as the filter computes them.
        const double adx = q[0].x - q[3].x, ady = q[0].y - q[3].y;
        const double bdx = q[1].x - q[3].x, bdy = q[1].y - q[3].y;
        const double cdx = q[2].x - q[3].x, cdy = q[2].y - q[3].y;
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
        ASSERT_NE(exact, 0);
        ASSERT_EQ(Sign(det), -exact) << "the double sign is wrong";
        ASSERT_GT(std::fabs(det), ExactPredicates::kOrientBound * permanent);
        ASSERT_LE(std::fabs(det), ExactPredicates::kInCircleBound * permanent);
        EXPECT_EQ(Sign(ExactPredicates::InCircle(q[0].x, q[0].y, q[1].x, q[1].y, q[2].x, q[2].y,
                                                 q[3].x, q[3].y)),
                  exact);
    }
}

} // namespace

// Points of integer lattices, scaled by powers of two and moved away from the origin,
// with offsets of 2 to 23 bits: four on one circle, picked among the eight lattice points
// z1, i z1, -z1, -i z1, z2, ... where z1 = g h and z2 = g conj(h) (Gaussian integers of
// equal norm), and the same with the fourth point one lattice step off; and three whose
// orientation is +-1 lattice area (consecutive Fibonacci numbers). The exact stages decide
// narrow spans by plain double arithmetic, which must hold where it is used and not be
// used where it would round.
TEST(ExactPredicates, LatticeSetsOfEverySpanMatchExactArithmetic)
{
    CRandom r(5);
    for (int bits = 2; bits <= 23; ++bits) {
        for (const int scale : {-30, 0, 12}) {
            for (int i = 0; i < 40; ++i) {
                SCOPED_TRACE(testing::Message() << bits << " bits, scale 2^" << scale << ", " << i);
                const int room = 23 - bits;
                const double cx = double(r.GetInt(1 << room)), cy = double(r.GetInt(1 << room));
                auto at = [&](double x, double y) {
                    return SPt{float(std::ldexp(cx + x, scale)), float(std::ldexp(cy + y, scale))};
                };
                // Gaussian integers of about bits / 2 bits each: their products below 2^bits.
                const int half = std::max(1, (bits - 1) / 2);
                auto part = [&] { return double(1 + r.GetInt((1 << half) - 1)); };
                const double g1 = part(), g2 = part(), h1 = part(), h2 = part();
                const double z[2][2] = {{g1 * h1 - g2 * h2, g1 * h2 + g2 * h1},
                                        {g1 * h1 + g2 * h2, g2 * h1 - g1 * h2}};
                SPt ring[8];
                for (int k = 0; k < 8; ++k) {
                    const double x = z[k / 4][0], y = z[k / 4][1];
                    const double turned[4][2] = {{x, y}, {-y, x}, {-x, -y}, {y, -x}};
                    ring[k] = at(turned[k % 4][0], turned[k % 4][1]);
                }
                int pick[8] = {0, 1, 2, 3, 4, 5, 6, 7};
                for (int k = 7; k > 0; --k)
                    std::swap(pick[k], pick[r.GetInt(k + 1)]);
                const SPt a = ring[pick[0]], b = ring[pick[1]], c = ring[pick[2]],
                          d = ring[pick[3]];
                const SPt dOff = {d.x, float(std::ldexp(std::ldexp(d.y, -scale) + 1, scale))};
                auto inCircleExact = [](SPt a, SPt b, SPt c, SPt d) {
                    return Sign(
                        ExactPredicates::InCircleExact(a.x, a.y, b.x, b.y, c.x, c.y, d.x, d.y));
                };
                ASSERT_EQ(inCircleExact(a, b, c, d), ReferenceInCircle(a, b, c, d));
                ASSERT_EQ(inCircleExact(d, c, b, a), ReferenceInCircle(d, c, b, a));
                ASSERT_EQ(inCircleExact(a, b, c, dOff), ReferenceInCircle(a, b, c, dOff));
                ExpectExact(a, b, c, d);
                ExpectExact(a, b, c, dOff);

                double f0 = 1, f1 = 1, f2 = 2;
                while (f2 + f1 < std::ldexp(1.0, bits)) {
                    f0 = f1;
                    f1 = f2;
                    f2 = f1 + f0;
                }
                const SPt o = at(0, 0), u = at(f2, f1), v = at(f1, f0);
                EXPECT_EQ(Sign(ExactPredicates::OrientExact(u.x, u.y, v.x, v.y, o.x, o.y)),
                          ReferenceOrient(u, v, o));
                EXPECT_EQ(ReferenceOrient(u, v, o), ReferenceOrient(v, o, u));
                ExpectExact(u, v, o, at(f2 + f1, f1 + f0));
            }
        }
    }
}

namespace {

// A random integer in [0, 2^bits), bits up to 64.
int64_t Below(CRandom& r, int bits)
{
    return int64_t((uint64_t(r.Next()) << 32 | r.Next()) & ((uint64_t(1) << bits) - 1));
}

// For coprime x1, y1 > 0: the (x2, y2) with x1 y2 - y1 x2 = 1 and 0 <= x2 < x1 (so that
// 0 < y2 <= y1), by the extended Euclidean algorithm.
void UnitPartner(int64_t x1, int64_t y1, int64_t& x2, int64_t& y2)
{
    // Invariant: x1 s + y1 t = remainder, for both rows.
    int64_t r0 = x1, s0 = 1, t0 = 0, r1 = y1, s1 = 0, t1 = 1;
    while (r1 != 0) {
        const int64_t q = r0 / r1;
        int64_t next = r0 - q * r1;
        r0 = r1;
        r1 = next;
        next = s0 - q * s1;
        s0 = s1;
        s1 = next;
        next = t0 - q * t1;
        t0 = t1;
        t1 = next;
    }
    // x1 s0 + y1 t0 = 1: y2 = s0, x2 = -t0, then moved along (x1, y1) into [0, x1).
    x2 = -t0;
    y2 = s0;
    const int64_t steps = x2 >= 0 ? -(x2 / x1) : (x1 - 1 - x2) / x1;
    x2 += steps * x1;
    y2 += steps * y1;
}

double PlainOrient(SDPt a, SDPt b, SDPt c)
{
    return (a.x - c.x) * (b.y - c.y) - (a.y - c.y) * (b.x - c.x);
}

} // namespace

// Lattice triangles of area 1/2 (a - c = (x1, y1) and b - c = (x2, y2) with
// x1 y2 - y1 x2 = 1), scaled by powers of two and moved, at the widest span where the
// exact stage answers by plain double arithmetic and past it. At 26 bits the products stay
// below 2^52 and the plain evaluation is exact. At 27 bits they reach 2^54, where doubles
// step by 2: the two products, 1 apart, often round to one double and the plain evaluation
// gives 0 (rounding keeps their order, so it never gives the opposite sign). The same with
// a's differences within 26 bits and b's of 28, each point taking each place in turn: an
// exact stage that measured only some of the differences answers those by the plain
// evaluation too.
TEST(ExactPredicates, UnitLatticeTrianglesAtAndPastThePlainSpanMatchExactArithmetic)
{
    struct SRow {
        int aBits, bBits; // of a - c and b - c
        bool plainExact;
    };
    const SRow rows[] = {{26, 26, true}, {27, 27, false}, {26, 28, false}};
    CRandom r(27);
    for (const SRow& row : rows) {
        constexpr int kSets = 400;
        int plainZero = 0;
        for (int i = 0; i < kSets; ++i) {
            SCOPED_TRACE(testing::Message() << row.aBits << " and " << row.bBits << " bits, " << i);
            int64_t x1, y1, x2, y2;
            do {
                x1 = (int64_t(1) << (row.aBits - 1)) + Below(r, row.aBits - 1);
                y1 = (int64_t(1) << (row.aBits - 1)) + Below(r, row.aBits - 1);
            } while (std::gcd(x1, y1) != 1);
            UnitPartner(x1, y1, x2, y2);
            if (row.bBits > row.aBits) {
                // Whole steps along a keep the area: b then lies in [2^(bBits - 1), 2^bBits).
                const int64_t steps = (int64_t(1) << (row.bBits - 1)) / std::max(x1, y1) + 1;
                x2 += steps * x1;
                y2 += steps * y1;
            }
            const double cx = double(Below(r, 20)), cy = double(Below(r, 20));
            const int scale = r.GetInt(121) - 60;
            const bool mirror = r.GetInt(2) != 0, swap = r.GetInt(2) != 0;
            auto at = [&](int64_t x, int64_t y) {
                const double px = std::ldexp(cx + double(x), scale);
                const double py = std::ldexp(cy + double(y), scale);
                return mirror ? SDPt{py, px} : SDPt{px, py};
            };
            SDPt a = at(x1, y1), b = at(x2, y2);
            const SDPt c = at(0, 0);
            if (swap)
                std::swap(a, b);
            const int expected = mirror != swap ? -1 : 1;
            ASSERT_EQ(ReferenceOrient(a, b, c, IntegerShift({a, b, c})), expected);
            const SDPt p[3] = {a, b, c};
            for (int k = 0; k < 3; ++k) {
                const SDPt u = p[k], v = p[(k + 1) % 3], w = p[(k + 2) % 3];
                EXPECT_EQ(Sign(ExactPredicates::OrientExact(u.x, u.y, v.x, v.y, w.x, w.y)),
                          expected)
                    << "from point " << (k + 2) % 3;
                EXPECT_EQ(Sign(ExactPredicates::Orient(u.x, u.y, v.x, v.y, w.x, w.y)), expected);
            }
            plainZero += PlainOrient(a, b, c) == 0.0;
        }
        if (row.plainExact)
            EXPECT_EQ(plainZero, 0) << row.aBits << " bits";
        else
            EXPECT_GT(plainZero, kSets / 20) << row.aBits << " and " << row.bBits << " bits";
    }
}

namespace {

// Four points of one circle whose differences are integers within `bits` bits, the largest
// at least 2^(bits - 1) and one of them odd. With z = g h and z' = g conj(h) for Gaussian
// integers g and h of odd norm (so that one part of each is odd), the points are (A/2, B/2)
// for A + B i among +-z, +-conj(z), +-z', +-conj(z'), each first turned by i where that
// makes A odd: a circle about a point half a step off the lattice in x, where lifts and
// minors come out odd as well as even (about a lattice point every lift is even). False
// when the draw gives no such set.
bool CoCircularSet(CRandom& r, int bits, SDPt p[4])
{
    const int partBits = (bits + 1) / 2;
    auto part = [&] { return int64_t(r.GetInt(1 << partBits)); };
    int64_t g1 = part(), g2 = part(), h1 = part(), h2 = part();
    if ((g1 + g2) % 2 == 0)
        ++g1;
    if ((h1 + h2) % 2 == 0)
        ++h1;
    const int64_t z[2][2] = {{g1 * h1 - g2 * h2, g1 * h2 + g2 * h1},
                             {g1 * h1 + g2 * h2, g2 * h1 - g1 * h2}};
    int64_t ring[8][2];
    for (int k = 0; k < 8; ++k) {
        int64_t x = z[k / 4][0], y = z[k / 4][1];
        if (x % 2 == 0) {
            const int64_t t = x;
            x = -y;
            y = t;
        }
        const int64_t turned[4][2] = {{x, y}, {-x, -y}, {x, -y}, {-x, y}};
        ring[k][0] = turned[k % 4][0];
        ring[k][1] = turned[k % 4][1];
    }
    int pick[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    for (int k = 7; k > 0; --k)
        std::swap(pick[k], pick[r.GetInt(k + 1)]);
    int64_t largest = 0, bitsSeen = 0;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < i; ++j) {
            const int64_t dx = (ring[pick[i]][0] - ring[pick[j]][0]) / 2;
            const int64_t dy = (ring[pick[i]][1] - ring[pick[j]][1]) / 2;
            if (dx == 0 && dy == 0)
                return false; // a point twice
            largest = std::max({largest, std::abs(dx), std::abs(dy)});
            bitsSeen |= dx | dy;
        }
    }
    if (largest >= (int64_t(1) << bits) || largest < (int64_t(1) << (bits - 1)) ||
        (bitsSeen & 1) == 0)
        return false;
    for (int i = 0; i < 4; ++i)
        p[i] = {0.5 * double(ring[pick[i]][0]), 0.5 * double(ring[pick[i]][1])};
    return true;
}

} // namespace

// Co-circular lattice sets, scaled by powers of two and moved, at the widest span where the
// exact in-circle stage answers by plain double arithmetic (12 bits: lifts and minors below
// 2^25, their products below 2^50, so the plain evaluation is exact) and one bit past it,
// from every point in turn. Past it the plain evaluation may round, though seldom on such
// sets; the next test holds ones where it does.
TEST(ExactPredicates, CoCircularLatticeSetsAtAndPastThePlainSpanMatchExactArithmetic)
{
    CRandom r(12);
    for (const int bits : {12, 13}) {
        constexpr int kSets = 1000;
        int sets = 0, plainWrong = 0;
        for (int tries = 0; tries < 100 * kSets && sets < kSets; ++tries) {
            SDPt p[4];
            if (!CoCircularSet(r, bits, p))
                continue;
            ++sets;
            SCOPED_TRACE(testing::Message() << bits << " bits, set " << sets);
            const double cx = double(Below(r, 20)), cy = double(Below(r, 20));
            const int scale = r.GetInt(121) - 60;
            for (SDPt& q : p)
                q = {std::ldexp(q.x + cx, scale), std::ldexp(q.y + cy, scale)};
            const int orders[][4] = {{0, 1, 2, 3}, {1, 2, 3, 0}, {2, 3, 0, 1}, {3, 0, 1, 2}};
            for (const auto& o : orders) {
                const SDPt a = p[o[0]], b = p[o[1]], c = p[o[2]], d = p[o[3]];
                ASSERT_EQ(ReferenceInCircle(a, b, c, d, IntegerShift({a, b, c, d})), 0);
                EXPECT_EQ(
                    Sign(ExactPredicates::InCircleExact(a.x, a.y, b.x, b.y, c.x, c.y, d.x, d.y)), 0)
                    << "from point " << o[3];
                EXPECT_EQ(Sign(ExactPredicates::InCircle(a.x, a.y, b.x, b.y, c.x, c.y, d.x, d.y)),
                          0);
                plainWrong += PlainInCircle(a, b, c, d) != 0.0;
            }
        }
        EXPECT_EQ(sets, kSets);
        if (bits == 12) {
            EXPECT_EQ(plainWrong, 0);
        }
    }
}

// Co-circular lattice sets whose plain double in-circle evaluation is not 0, found by
// search among sets like those above: four whose differences from d span 13 bits, one
// past the plain span (their lifts and minors reach 2^27, the odd products of them round),
// and one whose a and b lie within 12 bits of d while c lies 19 bits away, where the plain
// evaluation is off from each of the three places c can take. Each moved, scaled by
// powers of two and mirrored, which changes the plain evaluation by a power of two and its
// sign alone.
TEST(ExactPredicates, CoCircularSetsWhosePlainInCircleIsNotZeroAreOnTheCircle)
{
    struct SCase {
        const char* name;
        SDPt a, b, c; // d at the origin
        bool everyRotation;
    };
    const SCase cases[] = {
        {"13 bits, plain -2", {-6688, -7733}, {-7623, 5170}, {-6105, -7733}, false},
        {"13 bits, plain -1", {5520, -8145}, {5643, -6996}, {-8145, -8145}, false},
        {"13 bits, plain -2 again", {7136, 7209}, {4959, -6786}, {7709, 7189}, false},
        {"13 bits, plain 1", {-8127, 8127}, {-7885, 5586}, {7007, 7046}, false},
        {"a and b within 12 bits, c of 19", {-1335, 3738}, {1045, -2772}, {354009, 173710}, true},
    };
    const SDPt offsets[] = {{0, 0}, {0.5, -3}, {123456789, -98765.5}};
    for (const SCase& t : cases) {
        for (const SDPt offset : offsets) {
            for (const int scale : {0, -70, 50}) {
                for (const bool mirror : {false, true}) {
                    SCOPED_TRACE(testing::Message()
                                 << t.name << ", offset " << offset.x << "," << offset.y
                                 << ", scale 2^" << scale << (mirror ? ", mirrored" : ""));
                    auto at = [&](SDPt p) {
                        const double x = std::ldexp(p.x + offset.x, scale);
                        const double y = std::ldexp(p.y + offset.y, scale);
                        return mirror ? SDPt{y, x} : SDPt{x, y};
                    };
                    const SDPt p[3] = {at(t.a), at(t.b), at(t.c)};
                    const SDPt d = at({0, 0});
                    for (int k = 0; k < (t.everyRotation ? 3 : 1); ++k) {
                        const SDPt a = p[k], b = p[(k + 1) % 3], c = p[(k + 2) % 3];
                        SCOPED_TRACE(testing::Message() << "rotation " << k);
                        ASSERT_EQ(ReferenceInCircle(a, b, c, d, IntegerShift({a, b, c, d})), 0);
                        ASSERT_NE(PlainInCircle(a, b, c, d), 0.0) << "the plain evaluation is off";
                        EXPECT_EQ(Sign(ExactPredicates::InCircleExact(a.x, a.y, b.x, b.y, c.x, c.y,
                                                                      d.x, d.y)),
                                  0);
                        EXPECT_EQ(
                            Sign(ExactPredicates::InCircle(a.x, a.y, b.x, b.y, c.x, c.y, d.x, d.y)),
                            0);
                    }
                }
            }
        }
    }
}
