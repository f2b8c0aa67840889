// The orientation and in-circle tests against exact integer arithmetic: every float is an
// integer times 2^-149, so both determinants are integers times a power of two whose sign
// a plain big-integer evaluation gives. Hard cases by hand (tiny beside large, nearly
// co-circular, collinear), then a seeded sweep of such sets.
#include "nodes/object/exactpredicates.h"

#include "util/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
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

// f * 2^149, an integer for every float.
SBig FromFloat(float f)
{
    SBig r;
    if (f == 0.0f)
        return r;
    // |f| 2^149 is an integer below 2^277 of at most 24 significant bits: exact in double.
    int exponent;
    const double fraction = std::frexp(std::ldexp(double(std::fabs(f)), 149), &exponent);
    uint64_t mantissa = uint64_t(std::ldexp(fraction, 53)); // value = mantissa 2^(exponent-53)
    int shift = exponent - 53;
    if (shift < 0) {
        mantissa >>= -shift; // only zero bits leave: the value is an integer
        shift = 0;
    }
    r.limbs.assign(size_t(shift / 32 + 3), 0u);
    const int word = shift / 32, bit = shift % 32;
    r.limbs[size_t(word)] = uint32_t(mantissa << bit);
    r.limbs[size_t(word) + 1] = uint32_t(mantissa >> (32 - bit));
    r.limbs[size_t(word) + 2] = bit ? uint32_t(mantissa >> (64 - bit)) : 0u;
    r.negative = f < 0.0f;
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

int ReferenceOrient(SPt a, SPt b, SPt c)
{
    const SBig acx = Sub(FromFloat(a.x), FromFloat(c.x)), acy = Sub(FromFloat(a.y), FromFloat(c.y));
    const SBig bcx = Sub(FromFloat(b.x), FromFloat(c.x)), bcy = Sub(FromFloat(b.y), FromFloat(c.y));
    return Sign(Sub(Mul(acx, bcy), Mul(acy, bcx)));
}

int ReferenceInCircle(SPt a, SPt b, SPt c, SPt d)
{
    const SBig dx = FromFloat(d.x), dy = FromFloat(d.y);
    const SBig adx = Sub(FromFloat(a.x), dx), ady = Sub(FromFloat(a.y), dy);
    const SBig bdx = Sub(FromFloat(b.x), dx), bdy = Sub(FromFloat(b.y), dy);
    const SBig cdx = Sub(FromFloat(c.x), dx), cdy = Sub(FromFloat(c.y), dy);
    const SBig alift = Add(Mul(adx, adx), Mul(ady, ady));
    const SBig blift = Add(Mul(bdx, bdx), Mul(bdy, bdy));
    const SBig clift = Add(Mul(cdx, cdx), Mul(cdy, cdy));
    const SBig det = Add(Add(Mul(alift, Sub(Mul(bdx, cdy), Mul(cdx, bdy))),
                             Mul(blift, Sub(Mul(cdx, ady), Mul(adx, cdy)))),
                         Mul(clift, Sub(Mul(adx, bdy), Mul(bdx, ady))));
    return Sign(det);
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

double PlainInCircle(SPt a, SPt b, SPt c, SPt d)
{
    const double adx = double(a.x) - d.x, ady = double(a.y) - d.y;
    const double bdx = double(b.x) - d.x, bdy = double(b.y) - d.y;
    const double cdx = double(c.x) - d.x, cdy = double(c.y) - d.y;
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
        plainWrong += Sign(PlainInCircle(p[0], p[1], p[2], p[3])) != in;
    }
    EXPECT_GT(plainWrong, 400) << "the sweep is hard";
}

} // namespace
