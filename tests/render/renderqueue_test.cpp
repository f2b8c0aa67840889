#include "render/renderqueue.h"

#include "tests/render/logcapture.h"
#include "tests/render/recordingrender.h"
#include "tests/support/passclock.h"
#include "util/workclock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace rendertest;

namespace {

// Builds trees from a compact description and draws them with recording fakes.
class RenderQueueTest : public ::testing::Test {
public:
    RenderQueueTest() : m_Render(&m_Events)
    {
        m_Queue.Reset();
        for (int i = 0; i < 3; ++i) {
            m_Cameras[i].m_Fov = float(10 * (i + 1)); // "camera 10", "camera 20", ...
        }
    }

    CRecordingEffect* Effect(const std::string& name, int passes = 1)
    {
        auto& slot = m_Effects[name];
        if (!slot)
            slot = std::make_unique<CRecordingEffect>(name, passes, &m_Events);
        return slot.get();
    }
    CRecordingObject* Object(const std::string& name)
    {
        auto& slot = m_Objects[name];
        if (!slot)
            slot = std::make_unique<CRecordingObject>(name, &m_Events);
        return slot.get();
    }

    // A drawing record below `parent` (the root item when null); x marks its matrix.
    CRenderItem* Add(CRenderItem* parent, const std::string& effect, const std::string& object,
                     int x = 0, CCamera* camera = nullptr)
    {
        CRenderItem* item = m_Queue.AllocItem();
        item->m_pEffect = effect.empty() ? nullptr : Effect(effect);
        item->m_pObject = object.empty() ? nullptr : Object(object);
        item->m_Matrix[12] = float(x);
        item->m_Color[0] = 0.5f;
        item->m_pCamera = camera ? camera : &m_Cameras[0];
        (parent ? parent : m_Queue.GetRootItem())->m_Children.Append(item);
        return item;
    }

    // The draw's events without the per-item commits (kept when `commits`).
    Events DrawEvents(bool commits = false)
    {
        m_Events.clear();
        m_Queue.Draw(&m_Render);
        Events out;
        for (const std::string& e : m_Events)
            if (commits || e.find("commit") == std::string::npos)
                out.push_back(e);
        return out;
    }

    Events m_Events;
    CRecordingRender m_Render;
    CRenderQueue m_Queue;
    CCamera m_Cameras[3];
    std::map<std::string, std::unique_ptr<CRecordingEffect>> m_Effects;
    std::map<std::string, std::unique_ptr<CRecordingObject>> m_Objects;
};

std::vector<std::string> Names(const CRenderItemList& list,
                               const std::map<const CRenderItem*, std::string>& names)
{
    std::vector<std::string> out;
    for (CRenderItem* item : list)
        out.push_back(names.at(item));
    return out;
}

} // namespace

TEST(RenderItemListTest, AppendUnlinkAndMoveKeepOrder)
{
    CRenderItem a, b, c, d;
    std::map<const CRenderItem*, std::string> names{{&a, "a"}, {&b, "b"}, {&c, "c"}, {&d, "d"}};
    CRenderItemList list;
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.First(), nullptr);
    EXPECT_EQ(list.Last(), nullptr);
    EXPECT_EQ(list.begin() != list.end(), false);

    list.Append(&a);
    list.Append(&b);
    list.Append(&c);
    EXPECT_EQ(Names(list, names), (std::vector<std::string>{"a", "b", "c"}));

    // Unlinking the middle, the first and the last record needs no list.
    b.Unlink();
    EXPECT_EQ(Names(list, names), (std::vector<std::string>{"a", "c"}));
    a.Unlink();
    EXPECT_EQ(list.First(), &c);
    EXPECT_EQ(list.Last(), &c);
    c.Unlink();
    EXPECT_TRUE(list.IsEmpty());

    // Appending after emptying, then moving a whole list to the tail of another.
    list.Append(&d);
    CRenderItemList other;
    other.Append(&a);
    other.Append(&b);
    list.MoveAllFrom(other);
    EXPECT_TRUE(other.IsEmpty());
    EXPECT_EQ(Names(list, names), (std::vector<std::string>{"d", "a", "b"}));
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Last(), &b);
}

TEST(RenderItemTest, ConstructedAndAllocatedRecordsAreBlank)
{
    CRenderQueue queue;
    queue.Reset();
    CRenderItem* item = queue.AllocItem();
    EXPECT_EQ(item->m_Color[0], 0.0f);
    EXPECT_EQ(item->m_Color[3], 1.0f);
    EXPECT_EQ(item->m_Matrix[0], 1.0f);
    EXPECT_EQ(item->m_Matrix[12], 0.0f);
    EXPECT_TRUE(item->m_Children.IsEmpty());

    // A reused slot is cleared but keeps its colour.
    item->m_Color[0] = 0.25f;
    item->m_Matrix[12] = 3.0f;
    item->m_pEffect = reinterpret_cast<CPDEffect*>(item);
    CRenderItem child;
    item->m_Children.Append(&child);
    queue.Reset();
    CRenderItem* again = queue.AllocItem();
    ASSERT_EQ(again, item);
    EXPECT_EQ(again->m_Color[0], 0.25f);
    EXPECT_EQ(again->m_Matrix[12], 0.0f);
    EXPECT_EQ(again->m_pEffect, nullptr);
    EXPECT_TRUE(again->m_Children.IsEmpty());

    const float matrix[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 5, 6, 7, 1};
    const float colour[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    CCamera camera;
    CRenderItem* added = queue.AddItem(matrix, &camera, nullptr, nullptr, colour);
    EXPECT_EQ(added->m_Matrix[13], 6.0f);
    EXPECT_EQ(added->m_Color[2], 0.3f);
    EXPECT_EQ(added->m_pCamera, &camera);
}

TEST(RenderQueuePoolTest, GrowsByDoublingBlocksAndReusesThemAfterReset)
{
    CRenderQueue queue;
    queue.Reset();
    std::vector<CRenderItem*> first;
    for (int i = 0; i < 350; ++i)
        first.push_back(queue.AllocItem());
    ASSERT_EQ(queue.GetBlocksAllocated(), 3);
    EXPECT_EQ(queue.GetBlock(0)->m_Capacity, 100);
    EXPECT_EQ(queue.GetBlock(1)->m_Capacity, 200);
    EXPECT_EQ(queue.GetBlock(2)->m_Capacity, 400);
    EXPECT_EQ(queue.GetBlock(2)->m_Used, 50);
    EXPECT_EQ(queue.GetAllocCount(), 350);

    // The next step hands out the same slots in the same order without a new block.
    for (int step = 0; step < 2; ++step) {
        queue.Reset();
        EXPECT_EQ(queue.GetAllocCount(), 0);
        for (int i = 0; i < 350; ++i)
            ASSERT_EQ(queue.AllocItem(), first[size_t(i)]) << "record " << i;
        EXPECT_EQ(queue.GetBlocksAllocated(), 3);
        EXPECT_EQ(queue.GetBlocksInUse(), 3);
    }
}

TEST_F(RenderQueueTest, EmptyQueueDrawsNothingAndRestoresTheCamera)
{
    m_Render.m_Camera.m_Fov = 33.0f;
    EXPECT_EQ(DrawEvents(), (Events{"camera 33"}));
    EXPECT_EQ(m_Queue.GetGroupCount(), 0);

    // A queue never reset has no root item yet: nothing happens at all.
    CRenderQueue fresh;
    m_Events.clear();
    fresh.Draw(&m_Render);
    EXPECT_TRUE(m_Events.empty());
}

TEST_F(RenderQueueTest, GroupsByEffectInFirstMetPostOrder)
{
    struct Case {
        const char* name;
        void (*build)(RenderQueueTest*);
        Events expected;
    };
    const Case cases[] = {
        {"siblings A1 B1 A2",
         [](RenderQueueTest* t) {
             t->Add(nullptr, "A", "a1");
             t->Add(nullptr, "B", "b1");
             t->Add(nullptr, "A", "a2");
         },
         {"A begin", "A pass1", "camera 10", "draw a1", "draw a2", "A end", "B begin", "B pass1",
          "draw b1", "B end", "camera 45"}},
        {"child before parent with the same effect",
         [](RenderQueueTest* t) {
             CRenderItem* parent = t->Add(nullptr, "A", "parent");
             t->Add(parent, "A", "child");
         },
         {"A begin", "A pass1", "camera 10", "draw child", "draw parent", "A end", "camera 45"}},
        {"a child's effect is met before its parent's",
         [](RenderQueueTest* t) {
             CRenderItem* parent = t->Add(nullptr, "A", "parent");
             t->Add(parent, "B", "child");
             t->Add(nullptr, "A", "sibling");
         },
         {"B begin", "B pass1", "camera 10", "draw child", "B end", "A begin", "A pass1",
          "draw parent", "draw sibling", "A end", "camera 45"}},
        {"a record without an effect still carries its children",
         [](RenderQueueTest* t) {
             CRenderItem* composer = t->Add(nullptr, "", "never");
             t->Add(composer, "A", "c1");
             t->Add(composer, "A", "c2");
         },
         {"A begin", "A pass1", "camera 10", "draw c1", "draw c2", "A end", "camera 45"}},
        {"every pass draws the whole group",
         [](RenderQueueTest* t) {
             t->Effect("P", 2);
             t->Add(nullptr, "P", "p1");
             t->Add(nullptr, "P", "p2");
         },
         {"P begin", "P pass1", "camera 10", "draw p1", "draw p2", "P pass2", "draw p1", "draw p2",
          "P end", "camera 45"}},
        {"an effect without passes is still ended",
         [](RenderQueueTest* t) {
             t->Effect("Z", 0);
             t->Add(nullptr, "Z", "z1");
             t->Add(nullptr, "A", "a1");
         },
         {"Z begin", "Z end", "A begin", "A pass1", "camera 10", "draw a1", "A end", "camera 45"}},
        {"the camera is set only when it changes, across groups",
         [](RenderQueueTest* t) {
             t->Add(nullptr, "A", "a1", 0, &t->m_Cameras[0]);
             t->Add(nullptr, "B", "b1", 0, &t->m_Cameras[0]);
             t->Add(nullptr, "B", "b2", 0, &t->m_Cameras[1]);
             t->Add(nullptr, "B", "b3", 0, &t->m_Cameras[1]);
         },
         {"A begin", "A pass1", "camera 10", "draw a1", "A end", "B begin", "B pass1", "draw b1",
          "camera 20", "draw b2", "draw b3", "B end", "camera 45"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_Queue.Reset();
        m_Effects.clear();
        c.build(this);
        EXPECT_EQ(DrawEvents(), c.expected);
        // Drawing again without a reset repeats the same calls.
        EXPECT_EQ(DrawEvents(), c.expected);
    }
}

TEST_F(RenderQueueTest, EachRecordIsCommittedWithItsColourAndMatrixBeforeItsDraws)
{
    CRenderItem* item = Add(nullptr, "A", "obj", 7);
    item->m_Color[0] = 0.3f;
    CRecordingMesh mesh("m", &m_Events);
    item->m_pMesh = &mesh;
    EXPECT_EQ(DrawEvents(true), (Events{"A begin", "A pass1", "camera 10", "A commit red3 x7",
                                        "mesh m 0", "draw obj", "A end", "camera 45"}));
    // The world transform went to the renderer as well, and the effect got the renderer.
    EXPECT_EQ(m_Render.m_World[12], 7.0f);
    EXPECT_EQ(Effect("A")->m_pRender, &m_Render);
}

TEST_F(RenderQueueTest, EveryPassIsClosedBeforeTheNextPassAndBeforeTheEffectEnds)
{
    Effect("P", 2)->m_RecordEndPass = true;
    Effect("A", 1)->m_RecordEndPass = true;
    Add(nullptr, "P", "p1");
    Add(nullptr, "A", "a1");
    EXPECT_EQ(DrawEvents(), (Events{"P begin", "P pass1", "camera 10", "draw p1", "P endpass1",
                                    "P pass2", "draw p1", "P endpass2", "P end", "A begin",
                                    "A pass1", "draw a1", "A endpass1", "A end", "camera 45"}));
}

TEST_F(RenderQueueTest, RenderDelegateOfTheFirstTopChildDrawsEverything)
{
    CRecordingDelegate delegate(&m_Events);
    CRenderItem* first = m_Queue.AllocItem();
    first->m_pRender = &delegate;
    m_Queue.GetRootItem()->m_Children.Append(first);
    Add(first, "A", "below the delegate");
    Add(nullptr, "B", "second top child");
    m_Render.m_Camera.m_Fov = 33.0f;
    EXPECT_EQ(DrawEvents(), (Events{"delegate", "camera 90", "camera 33"}));
    EXPECT_EQ(m_Render.m_Camera.m_Fov, 33.0f);
}

TEST_F(RenderQueueTest, ResetEmptiesTheTreeAndKeepsTheRootColour)
{
    CRenderItem* root = m_Queue.GetRootItem();
    root->m_Color[1] = 0.75f;
    root->m_Matrix[12] = 4.0f;
    Add(nullptr, "A", "a");
    m_Queue.Reset();
    EXPECT_EQ(m_Queue.GetRootItem(), root);
    EXPECT_EQ(m_Queue.GetRootList()->Count(), 1);
    EXPECT_TRUE(root->m_Children.IsEmpty());
    EXPECT_EQ(root->m_Matrix[12], 0.0f);
    EXPECT_EQ(root->m_Color[1], 0.75f);
    EXPECT_EQ(DrawEvents(), (Events{"camera 45"}));
}

TEST_F(RenderQueueTest, GroupArraysKeepTheirStorageBetweenDraws)
{
    // More effects and records than the first array sizes hold.
    for (int i = 0; i < 25; ++i)
        for (int k = 0; k < 40; ++k)
            Add(nullptr, "E" + std::to_string(i), "o");
    DrawEvents();
    ASSERT_EQ(m_Queue.GetGroupCount(), 25);
    std::vector<CRenderItem* const*> storage;
    for (int i = 0; i < 25; ++i) {
        EXPECT_EQ(m_Queue.GetGroup(i).m_pEffect, Effect("E" + std::to_string(i)));
        EXPECT_EQ(m_Queue.GetGroup(i).m_Items.m_Count, 40);
        storage.push_back(m_Queue.GetGroup(i).m_Items.m_pItems);
    }
    DrawEvents();
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(m_Queue.GetGroup(i).m_Items.m_pItems, storage[size_t(i)]);
}

namespace {

// An object that takes 1/1024 s of the tests' pass clock to draw.
class CSlowObject : public CPDObject {
public:
    explicit CSlowObject(testclock::CPassClock* clock) : m_pClock(clock) {}
    void Draw(CRender*) override
    {
        m_pClock->Advance(1.0 / 1024.0);
        ++m_Draws;
        if (m_Draws == m_EndAt)
            WorkClock::RequestEnd();
    }
    testclock::CPassClock* m_pClock;
    int m_Draws = 0;
    int m_EndAt = -1; // the draw after which the program is asked to end
};

// An object that draws another queue, as a render node draws its own.
class CNestedQueueObject : public CPDObject {
public:
    explicit CNestedQueueObject(CRenderQueue* queue) : m_pQueue(queue) {}
    void Draw(CRender* render) override { m_pQueue->Draw(render); }
    CRenderQueue* m_pQueue;
};

class RenderQueueClockTest : public RenderQueueTest {
protected:
    void SetUp() override { WorkClock::ClearEndRequest(); }
    void TearDown() override { WorkClock::ClearEndRequest(); }

    // n records of the slow object with effect `effect` below the root of `queue`.
    void AddSlow(CRenderQueue& queue, const std::string& effect, int n)
    {
        for (int i = 0; i < n; ++i) {
            CRenderItem* item = queue.AllocItem();
            item->m_pEffect = Effect(effect);
            item->m_pObject = &m_Slow;
            queue.GetRootItem()->m_Children.Append(item);
        }
    }
    int Count(const std::string& event)
    {
        return int(std::count(m_Events.begin(), m_Events.end(), event));
    }

    testclock::CPassClock m_Clock;
    CSlowObject m_Slow{&m_Clock};
};

// Past its first records a frame asks the clock: once it has drawn for longer than its
// allowance the rest is left undrawn, with every pass and effect begun closed, and the
// next frame starts afresh.
TEST_F(RenderQueueClockTest, AFrameLongerThanItsAllowanceLeavesTheRestUndrawn)
{
    CLogCapture log;
    Effect("A")->m_RecordEndPass = true;
    AddSlow(m_Queue, "A", 3000);
    AddSlow(m_Queue, "B", 10);
    // 2048 draws take the whole allowance (2 s); the check before the next one finds it
    // over.
    const int drawn = 2049;
    ASSERT_GT(drawn, CRenderQueue::kRecordsBeforeClock);
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        m_Slow.m_Draws = 0;
        WorkClock::StartPass();
        const Events events = DrawEvents();
        EXPECT_EQ(m_Slow.m_Draws, drawn);
        EXPECT_EQ(Count("A endpass1"), 1);
        EXPECT_EQ(Count("A end"), 1);
        EXPECT_EQ(Count("B begin"), 0);
        // The device was waited for when the frame passed 1024 and 2048 records.
        EXPECT_EQ(Count("finish"), 2);
        EXPECT_EQ(events.back(), "camera 45") << "the camera is restored";
    }
    const std::string text = log.Text();
    const std::string line = "Render queue: 2049 records drawn in 2.0 s; the rest of the frame "
                             "is not drawn";
    EXPECT_NE(text.find(line), std::string::npos) << text;
    EXPECT_EQ(text.find(line), text.rfind(line)) << "one line";
}

// The frame is the outermost draw with the queues drawn inside it: queues below the
// threshold each still make a frame past it together.
TEST_F(RenderQueueClockTest, QueuesDrawnInsideAnotherCountWithItsFrame)
{
    CRenderQueue inner;
    inner.Reset();
    AddSlow(inner, "I", 800);
    CNestedQueueObject nested(&inner);
    for (int i = 0; i < 4; ++i) {
        CRenderItem* item = m_Queue.AllocItem();
        item->m_pEffect = Effect("O");
        item->m_pObject = &nested;
        m_Queue.GetRootItem()->m_Children.Append(item);
    }
    DrawEvents();
    EXPECT_EQ(m_Slow.m_Draws, 2049);

    // Drawn alone, each queue is a frame of its own.
    m_Slow.m_Draws = 0;
    WorkClock::StartPass();
    m_Events.clear();
    inner.Draw(&m_Render);
    EXPECT_EQ(m_Slow.m_Draws, 800);
}

// Ordinary frames are drawn whole whatever the clock says (a pass that was never
// started, or a long one): the clock is asked only past the threshold.
TEST_F(RenderQueueClockTest, FramesBelowTheThresholdIgnoreTheClock)
{
    AddSlow(m_Queue, "A", CRenderQueue::kRecordsBeforeClock / 2);
    AddSlow(m_Queue, "B", CRenderQueue::kRecordsBeforeClock / 2);
    m_Clock.Advance(1000.0);
    DrawEvents();
    EXPECT_EQ(m_Slow.m_Draws, CRenderQueue::kRecordsBeforeClock);
    EXPECT_EQ(Count("finish"), 0);
}

// An end request stops a frame at its next record, however few it has drawn, and
// between effect groups.
TEST_F(RenderQueueClockTest, AnEndRequestStopsTheFrameAtTheNextRecord)
{
    Effect("A", 2)->m_RecordEndPass = true;
    AddSlow(m_Queue, "A", 5);
    AddSlow(m_Queue, "B", 5);
    m_Slow.m_EndAt = 3;
    DrawEvents();
    EXPECT_EQ(m_Slow.m_Draws, 3);
    EXPECT_EQ(Count("A endpass1"), 1);
    EXPECT_EQ(Count("A pass2"), 0);
    EXPECT_EQ(Count("A end"), 1);
    EXPECT_EQ(Count("B begin"), 0);

    // Between groups: the request came while the last record of A was drawn.
    WorkClock::ClearEndRequest();
    m_Slow.m_Draws = 0;
    m_Slow.m_EndAt = 5;
    Effect("A")->m_Passes = 1;
    DrawEvents();
    EXPECT_EQ(m_Slow.m_Draws, 5);
    EXPECT_EQ(Count("B begin"), 0);
}

// Inside a step the queues share one record budget; a scope opened inside another
// belongs to it, and outside every scope each queue has its own.
TEST(RenderQueueStepTest, TheQueuesOfAStepShareOneBudget)
{
    CLogCapture log;
    CRenderQueue first;
    CRenderQueue second;
    for (int step = 0; step < 2; ++step) {
        SCOPED_TRACE(step);
        first.Reset();
        second.Reset();
        CRenderQueue::CStepScope scope;
        while (first.GetAllocCount() < CRenderQueue::kMaxItems - 10)
            first.AllocItem();
        {
            CRenderQueue::CStepScope inner;
            EXPECT_FALSE(second.IsFull());
            for (int i = 0; i < 10; ++i)
                second.AllocItem();
        }
        EXPECT_TRUE(second.CheckFull());
        EXPECT_TRUE(first.IsFull());
    }
    EXPECT_FALSE(second.IsFull()) << "outside a step the queue counts its own";
    EXPECT_TRUE(
        log.Contains("Render queue full: " + std::to_string(CRenderQueue::kMaxItems) + " records"));
}

} // namespace
