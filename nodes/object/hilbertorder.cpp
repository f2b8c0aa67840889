#include "nodes/object/hilbertorder.h"

#include "nodes/object/radixsort.h"
#include "platform/hugepages.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

using SPoint = CHilbertOrder::SPoint;

// Where the curve runs in a square: the axis it crosses first (0 x, 1 y), whether it runs
// up that axis and whether up the other one, as bits axis | up << 1 | upOther << 2. The
// curve starts at the low end of both axes as the two directions say and ends at the
// other end of the first axis: the first quarter runs along the other axis, the middle two
// as the whole, the last one back along the other axis, each joining the next.
constexpr int State(int axis, bool up, bool upOther)
{
    return axis | (up ? 2 : 0) | (upOther ? 4 : 0);
}
constexpr int kStart = State(0, true, true);

// The state in the quarter the curve visits `digit`-th (0 to 3).
constexpr int Next(int state, int digit)
{
    const int axis = state & 1;
    const bool up = state & 2, upOther = state & 4;
    if (digit == 0)
        return State(1 - axis, upOther, up);
    if (digit == 3)
        return State(1 - axis, !upOther, !up);
    return state;
}

// For a state and the next bits of a cell's x and y (x * 2 + y): the quarter's place along
// the curve, and at bits 2 and up the state in it.
constexpr int Step(int state, int bits)
{
    const int bx = bits >> 1, by = bits & 1;
    const int along = state & 1 ? by : bx, across = state & 1 ? bx : by;
    const int p = state & 2 ? along : 1 - along;   // 1: the far half of the axis
    const int q = state & 4 ? across : 1 - across; // 1: the far half of the other
    const int digit = 2 * p + (p ^ q);
    return digit | Next(state, digit) << 2;
}

// Two steps at once, for a state and the next two bits of x and y (x * 4 + y): the place
// of the quarter of the quarter along the curve, and at bits 4 and up the state in it.
constexpr std::array<uint8_t, 128> MakeDoubleSteps()
{
    std::array<uint8_t, 128> steps = {};
    for (int state = 0; state < 8; ++state) {
        for (int x = 0; x < 4; ++x) {
            for (int y = 0; y < 4; ++y) {
                const int first = Step(state, (x >> 1) * 2 + (y >> 1));
                const int second = Step(first >> 2, (x & 1) * 2 + (y & 1));
                steps[size_t(state * 16 + x * 4 + y)] =
                    uint8_t((first & 3) << 2 | (second & 3) | (second >> 2) << 4);
            }
        }
    }
    return steps;
}
constexpr std::array<uint8_t, 128> kDoubleSteps = MakeDoubleSteps();

constexpr int kGridBits = 16;

// The place along the curve of cell (x, y) of the grid.
uint32_t CurveKey(uint32_t x, uint32_t y)
{
    uint32_t key = 0;
    int state = kStart;
    for (int shift = kGridBits - 2; shift >= 0; shift -= 2) {
        const int step =
            kDoubleSteps[size_t(state * 16 + int((x >> shift) & 3) * 4 + int((y >> shift) & 3))];
        key = key << 4 | uint32_t(step & 15);
        state = step >> 4;
    }
    return key;
}

// The curve's state inside the cell at `key`.
int CellState(uint32_t key)
{
    int state = kStart;
    for (int bit = kGridBits - 1; bit >= 0; --bit)
        state = Next(state, int(key >> (2 * bit)) & 3);
    return state;
}

// The order of the points along one axis, increasing or decreasing; equal coordinates by
// the other axis (so that points on one line are split along it, not at random), equal
// points by index, so that every split below is the same whatever the library's selection
// does.
template <int kAxis, bool kUp> struct SAlong {
    bool operator()(const SPoint& a, const SPoint& b) const
    {
        const float u = kAxis == 0 ? a.x : a.y, v = kAxis == 0 ? b.x : b.y;
        if (u != v)
            return kUp ? u < v : u > v;
        const float u2 = kAxis == 0 ? a.y : a.x, v2 = kAxis == 0 ? b.y : b.x;
        if (u2 != v2)
            return kUp ? u2 < v2 : u2 > v2;
        return kUp ? a.index < b.index : a.index > b.index;
    }
};

// Puts the lower half of [begin, end) in that order before the upper half; returns the
// middle.
template <int kAxis, bool kUp> SPoint* Halve(SPoint* begin, SPoint* end)
{
    SPoint* middle = begin + (end - begin) / 2;
    std::nth_element(begin, middle, end, SAlong<kAxis, kUp>());
    return middle;
}

// Below this many points the curve ends in a plain sort.
constexpr int kSmallGroup = 8;

// Orders [begin, end) along the curve in state (kAxis, kUp, kUpOther), cut at medians
// instead of at the middle of a square, so that it adapts to how the points are spread.
template <int kAxis, bool kUp, bool kUpOther> void HilbertSort(SPoint* begin, SPoint* end)
{
    if (end - begin <= kSmallGroup) {
        // Too few to gain from a finer curve: along kAxis (cheaper than the halvings).
        std::sort(begin, end, SAlong<kAxis, kUp>());
        return;
    }
    constexpr int kOther = 1 - kAxis;
    SPoint* m2 = Halve<kAxis, kUp>(begin, end);
    SPoint* m1 = Halve<kOther, kUpOther>(begin, m2);
    SPoint* m3 = Halve<kOther, !kUpOther>(m2, end);
    HilbertSort<kOther, kUpOther, kUp>(begin, m1);
    HilbertSort<kAxis, kUp, kUpOther>(m1, m2);
    HilbertSort<kAxis, kUp, kUpOther>(m2, m3);
    HilbertSort<kOther, !kUpOther, !kUp>(m3, end);
}

using FSort = void (*)(SPoint*, SPoint*);
template <int kState>
constexpr FSort kSortIn = &HilbertSort<kState & 1, (kState & 2) != 0, (kState & 4) != 0>;
constexpr FSort kSortInState[8] = {kSortIn<0>, kSortIn<1>, kSortIn<2>, kSortIn<3>,
                                   kSortIn<4>, kSortIn<5>, kSortIn<6>, kSortIn<7>};

// Below this many points the keys are sorted by comparison, above by their digits.
constexpr int kRadixFrom = 256;

} // namespace

void* CHilbertOrder::SortMemory(size_t bytes)
{
    const size_t words = (bytes + sizeof(uint64_t) - 1) / sizeof(uint64_t);
    if (words > size_t(m_Temp.m_Capacity)) {
        m_Temp.SetCapacity(int(words));
        if (bytes >= platform::kHugePageBlockBytes)
            platform::AdviseHugePages(m_Temp.m_pItems, words * sizeof(uint64_t));
    }
    return m_Temp.m_pItems;
}

void CHilbertOrder::SortAtMedians(SPoint* points, int n)
{
    kSortInState[kStart](points, points + n);
}

void CHilbertOrder::Sort(SPoint* points, int n)
{
    if (n < 2)
        return;
    double minX = points[0].x, maxX = minX, minY = points[0].y, maxY = minY;
    for (int i = 1; i < n; ++i) {
        minX = std::min(minX, double(points[i].x));
        maxX = std::max(maxX, double(points[i].x));
        minY = std::min(minY, double(points[i].y));
        maxY = std::max(maxY, double(points[i].y));
    }
    const double extent = std::max(maxX - minX, maxY - minY);
    const double scale = extent > 0.0 ? double(1 << kGridBits) / extent : 0.0;
    const auto cell = [scale](float v, double low) {
        return std::min(uint32_t((v - low) * scale), uint32_t(1 << kGridBits) - 1);
    };
    for (int i = 0; i < n; ++i)
        points[i].key = CurveKey(cell(points[i].x, minX), cell(points[i].y, minY));

    if (n < kRadixFrom) {
        std::sort(points, points + n,
                  [](const SPoint& a, const SPoint& b) { return a.key < b.key; });
    } else {
        RadixSortByKey(points, n, SortMemory(size_t(n) * sizeof(SPoint)),
                       [](const SPoint& p) { return p.key; });
    }

    // Points that share a cell, along the curve's course through it.
    for (int begin = 0; begin < n;) {
        int end = begin + 1;
        while (end < n && points[end].key == points[begin].key)
            ++end;
        if (end - begin > 1)
            kSortInState[CellState(points[begin].key)](points + begin, points + end);
        begin = end;
    }
}
