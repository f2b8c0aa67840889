#include "render/renderqueue.h"

#include "tests/render/recordingrender.h"

#include <gtest/gtest.h>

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
