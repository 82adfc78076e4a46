// The heap allocation layer and counted bodies.
#include "core/heap_alloc.h"
#include "support/client_fixture.h"

#include <kestiv/vesk/ref_counted.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

using namespace kestiv::vesk;

// An interface and its implementation, as the library's classes are built.
class Widget {
public:
    virtual ~Widget() = default;
    virtual int value() const = 0;
};

int g_constructed = 0;
int g_destroyed = 0;

class WidgetImpl : public HeapAlloc<Widget> {
public:
    WidgetImpl(void* heap, int v, bool fail) : HeapAlloc<Widget>(heap), value_(v) {
        ++g_constructed;
        if (fail) throw std::runtime_error("constructor failed");
    }
    ~WidgetImpl() override { ++g_destroyed; }
    int value() const override { return value_; }
    char payload[200];

private:
    int value_;
};

struct HeapLayer : kvtest::ClientFixture {
    void SetUp() override {
        kvtest::ClientFixture::SetUp();
        g_constructed = g_destroyed = 0;
        nuvtest_journal_clear();
        nuvtest_journal_enable(1);
    }
};

TEST_F(HeapLayer, AllocatesOnTheHeapWithTheTagAndFreesWithTheDeleteTag) {
    const std::size_t before = nuvtest_live_heap_blocks();
    Widget* w = new (env, "Widget::create") WidgetImpl(env, 7, false);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->value(), 7);
    EXPECT_EQ(static_cast<WidgetImpl*>(w)->getHeap(), env);
    EXPECT_EQ(nuvtest_live_heap_blocks(), before + 1);
    const ub8* a = kvtest::journalArgs(nuvtest_journal_find("NUVPHeapAlloc", 0));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a[0], reinterpret_cast<ub8>(env));
    EXPECT_EQ(a[1], sizeof(WidgetImpl));
    EXPECT_STREQ(kvtest::textArg(a[2]), "Widget::create");
    delete w;
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(nuvtest_live_heap_blocks(), before);
    const ub8* f = kvtest::journalArgs(nuvtest_journal_find("NUVPHeapFree", 0));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f[0], reinterpret_cast<ub8>(env));
    EXPECT_EQ(f[1], reinterpret_cast<ub8>(w));
    EXPECT_STREQ(kvtest::textArg(f[2]), "HeapAlloc<T>::operator delete");
}

TEST_F(HeapLayer, NoMemoryGivesNullAndRunsNoConstructor) {
    nuvtest_fault_heap(0, 1);
    Widget* w = new (env, "Widget::create") WidgetImpl(env, 7, false);
    EXPECT_EQ(w, nullptr);
    EXPECT_EQ(g_constructed, 0);
    EXPECT_EQ(nuvtest_journal_calls("NUVPHeapFree"), 0u);
}

TEST_F(HeapLayer, ThrowingConstructorFreesThroughTheHeap) {
    const std::size_t before = nuvtest_live_heap_blocks();
    EXPECT_THROW((void)new (env, "Widget::create") WidgetImpl(env, 1, true), std::runtime_error);
    EXPECT_EQ(g_constructed, 1);
    EXPECT_EQ(g_destroyed, 0);
    EXPECT_EQ(nuvtest_live_heap_blocks(), before);
    long f = nuvtest_journal_find("NUVPHeapFree", 0);
    ASSERT_GE(f, 0);
    EXPECT_STREQ(kvtest::textArg(kvtest::journalArgs(f)[2]), "HeapAlloc<T>::operator delete");
}

TEST_F(HeapLayer, FreeStoreWhenThereIsNoHeap) {
    Widget* w = new (nullptr, "Widget::create") WidgetImpl(nullptr, 3, false);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->value(), 3);
    delete w;
    EXPECT_THROW((void)new (nullptr, "Widget::create") WidgetImpl(nullptr, 1, true),
                 std::runtime_error);
    EXPECT_EQ(nuvtest_journal_calls("NUVPHeapAlloc"), 0u);
    EXPECT_EQ(nuvtest_journal_calls("NUVPHeapFree"), 0u);
}

// Bodies on a heap, held by counted pointers.
class Body : public HeapAlloc<RefCounted> {
public:
    explicit Body(void* heap) : HeapAlloc<RefCounted>(heap) {}
    ~Body() override { ++g_destroyed; }
    int data = 42;
};

TEST_F(HeapLayer, LastReleaseDeletesTheBodyOnce) {
    Body* raw = new (env, "Body::Body") Body(env);
    ASSERT_NE(raw, nullptr);
    {
        Ptr<Body> a(raw);
        ConstPtr<Body> b(raw);
        Ptr<Body> c(a);
        Ptr<Body> d;
        d = c;
        EXPECT_EQ(d->data, 42);
        EXPECT_EQ(b.rawPtr(), raw);
        a = Ptr<Body>();           // null over a body: drops one
        EXPECT_TRUE(a.isNull());
        const Ptr<Body>& cSelf = c;
        const ConstPtr<Body>& bSelf = b;
        c = cSelf;                 // self-assignment keeps it
        b = bSelf;
        EXPECT_EQ(c->data, 42);
        EXPECT_EQ(g_destroyed, 0);
        d = Ptr<Body>();
        b = ConstPtr<Body>();
        EXPECT_EQ(g_destroyed, 0);
    }
    EXPECT_EQ(g_destroyed, 1);
    const ub8* f = kvtest::journalArgs(nuvtest_journal_find("NUVPHeapFree", 0));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f[1], reinterpret_cast<ub8>(raw));
    EXPECT_EQ(nuvtest_journal_calls("NUVPHeapFree"), 1u);
}

TEST_F(HeapLayer, CopiesReleasedInAnyOrder) {
    const int orders[][4] = {{0, 1, 2, 3}, {3, 2, 1, 0}, {2, 0, 3, 1}};
    for (const auto& order : orders) {
        g_destroyed = 0;
        std::vector<Ptr<Body>> holders;
        Body* raw = new (nullptr, "Body::Body") Body(nullptr);
        holders.emplace_back(raw);
        for (int i = 0; i < 3; ++i) holders.push_back(holders.front());
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(g_destroyed, 0);
            holders[order[k]] = Ptr<Body>();
        }
        EXPECT_EQ(g_destroyed, 1);
    }
}

// A body no holder ever took is not deleted by the holders.
TEST_F(HeapLayer, UncountedBodyStays) {
    Body* raw = new (nullptr, "Body::Body") Body(nullptr);
    { ConstPtr<Body> none; ConstPtr<Body> copy(none); }
    EXPECT_EQ(g_destroyed, 0);
    Ptr<Body> owner(raw);
}

}  // namespace
