// Renderables, their listeners, the blended-object list of the Renderer and the global mutexes.

#include "FakeRendererFixture.h"
#include "renderer/GlobalMutex.h"
#include "renderer/Renderable.h"

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <thread>

using Nimbara::Camera;
using Nimbara::Matrix4;
using Nimbara::Renderable;
using Nimbara::RenderableListener;
using Nimbara::Renderer;
using Nimbara::Vector3;
using NimbaraFake::Args;
using NimbaraFake::FakeRendererLog;

namespace NimbaraTest {
namespace {

using Names = std::vector<std::string>;

// A translucent object at a fixed place that notes when it is drawn.
class TestObject : public Renderable
{
public:
    // The log may be null for tests that never look at drawing. When given, it must outlive the
    // draws, as only the pointer is kept.
    TestObject(std::string objectName, Vector3 where, std::vector<std::string>* drawnLog, bool withMutex = false)
        : Renderable(withMutex), name(std::move(objectName)), position(where), drawn(drawnLog)
    {
    }
    Vector3 GetWorldPosition(Nimbara::ThreadCameraStreamData*) override { return position; }
    void DrawBlendedObject(Nimbara::Atmosphere*, Camera*, Camera*, const Nimbara::BillboardMatrix*,
                           const Nimbara::CameraPosition*, int flag, Nimbara::ThreadCameraStreamData*) override
    {
        // The name is noted before onDraw runs, so an object whose hook destroys others or changes
        // renderer state is already in the log by then.
        if (drawn)
            drawn->push_back(name);
        lastFlag = flag;
        if (onDraw)
            onDraw();
    }
    double GetDistance(const Vector3& cameraPosition, const Vector3& other, const Matrix4& modelview, bool rightHanded,
                       const Camera* camera, Nimbara::ThreadCameraStreamData* context) override
    {
        // A set key replaces the base computation entirely, which lets a test feed the sort values
        // such as NaN that no position would give conveniently.
        if (fixedDistance)
            return *fixedDistance;
        return Renderable::GetDistance(cameraPosition, other, modelview, rightHanded, camera, context);
    }

    std::string name;
    Vector3 position;
    std::vector<std::string>* drawn;
    int lastFlag = 0;
    // Optional hook run inside the draw call, used to disturb the list or the depth state while
    // the renderer is in the middle of its pass.
    std::function<void()> onDraw;
    std::optional<double> fixedDistance;
};

// Notes what it is told.
class NotingListener : public RenderableListener
{
public:
    void RenderableDestroyed(Renderable*) override { ++destroyed; }
    void ListenerRemoved(Renderable*) override { ++removed; }
    int destroyed = 0;
    int removed = 0;
};

// The culling camera is only handed on to the objects, which do not use it here.
const Camera* StandInCamera()
{
    // Only a non-null address is needed: a null camera makes SortBlendedObjects leave the order
    // alone. The pointer must never be dereferenced, since no Camera lives there.
    static int marker = 0;
    return reinterpret_cast<const Camera*>(&marker);
}

class RendererBlendedObjectsTest : public FakeRendererTest
{
protected:
    void SetUp() override
    {
        FakeRendererTest::SetUp();
        renderer = MakeRenderer(5, log);
        // Drops the calls logged while the renderer was made, so that tests can index the log from
        // 0.
        log.Clear();
    }
    void TearDown() override
    {
        // Objects local to a test are gone by now, so their destructors could still reach the
        // renderer's listener; only then is the renderer itself released.
        renderer.reset();
        FakeRendererTest::TearDown();
    }
    // Sorts from the origin looking down -z (right-handed, identity modelview).
    void Sort() { renderer->SortBlendedObjects(Vector3(), Matrix4(), Vector3(0, 0, -1), StandInCamera(), nullptr); }
    Names Listed() const
    {
        Names names;
        // The downcast holds because the tests of this fixture submit TestObject instances and
        // nothing else.
        for (Renderable* r : renderer->GetBlendedObjects())
            names.push_back(static_cast<TestObject*>(r)->name);
        return names;
    }
    void Draw(bool depthReads = true, bool depthWrites = false)
    {
        // The 1 is the flag that each object receives and stores in lastFlag. The null atmosphere,
        // cameras and context are fine for TestObject, which ignores them.
        renderer->DrawBlendedObjects(depthReads, depthWrites, nullptr, nullptr, nullptr, nullptr, nullptr, 1, nullptr);
    }

    std::unique_ptr<Renderer> renderer;
    std::vector<std::string> drawn;
};

TEST_F(RendererBlendedObjectsTest, SortedFarthestFirstByScreenDepthPlusBias)
{
    // Right-handed, identity modelview: the depth in front of the camera is -z.
    TestObject nearObject("near", Vector3(0, 0, -10), &drawn);
    TestObject farObject("far", Vector3(50, 0, -30), &drawn);
    TestObject middleObject("middle", Vector3(0, 100, -20), &drawn);
    TestObject biased("biased", Vector3(0, 0, -5), &drawn);
    biased.sortBias = 100;  // pushed behind everything
    for (Renderable* r : {static_cast<Renderable*>(&nearObject), static_cast<Renderable*>(&farObject),
                          static_cast<Renderable*>(&middleObject), static_cast<Renderable*>(&biased)})
        renderer->SubmitBlendedObject(r);
    // The keys are 10 for near, 30 for far, 20 for middle and 5 + 100 = 105 for biased. By
    // straight distance middle (about 102) would come before far (about 58), so the sideways
    // offsets show that depth alone counts.
    Sort();
    EXPECT_EQ(Listed(), (Names{"biased", "far", "middle", "near"}));
    Draw();
    EXPECT_EQ(drawn, (Names{"biased", "far", "middle", "near"}));
    EXPECT_EQ(nearObject.lastFlag, 1);
    // Outside a drawing pass the index is -1, so a finished pass has to reset it.
    EXPECT_EQ(renderer->GetDrawingIndex(), -1);
}

TEST_F(RendererBlendedObjectsTest, StraightDistanceAndLeftHandedDepth)
{
    // The two base rules on their own: |camera - p|, and +z of the view-space point when
    // left-handed (the camera looks down +z).
    const Vector3 p(3, 4, 12);
    // The length is sqrt(9 + 16 + 144) = 13.
    EXPECT_DOUBLE_EQ(Renderable::StraightDistance(Vector3(), p), 13);
    Matrix4 view;
    view(2, 3) = -2;  // camera 2 units along +z
    // The view matrix takes z = 12 to 12 - 2 = 10. Left-handed keeps that sign and right-handed
    // negates it, so the same point counts as 10 behind the camera there.
    EXPECT_DOUBLE_EQ(Renderable::ScreenDepth(p, view, false), 10);
    EXPECT_DOUBLE_EQ(Renderable::ScreenDepth(p, view, true), -10);
}

TEST_F(RendererBlendedObjectsTest, OrderingIsAStrictWeakOrderEvenForUnorderableKeys)
{
    // Keys that no pairwise comparison could order consistently (ties, a NaN, infinities) still
    // give a well-defined order: ties keep submission order, NaN counts as farthest.
    std::vector<std::unique_ptr<TestObject>> objects;
    // In order these are o0 = 1, o1 = NaN, o2 = 1, o3 = -infinity, o4 = 5 and o5 = 1. NaN compares
    // false with everything, so handing raw keys to a standard sort would break its ordering
    // requirement.
    const double keys[] = {1, std::numeric_limits<double>::quiet_NaN(), 1, -std::numeric_limits<double>::infinity(), 5,
                           1};
    for (size_t i = 0; i < std::size(keys); ++i) {
        objects.push_back(std::make_unique<TestObject>("o" + std::to_string(i), Vector3(), &drawn));
        objects.back()->fixedDistance = keys[i];
        renderer->SubmitBlendedObject(objects.back().get());
    }
    Sort();
    // NaN leads, then 5, then the three ties as submitted, and -infinity is nearest and so last.
    EXPECT_EQ(Listed(), (Names{"o1", "o4", "o0", "o2", "o5", "o3"}));
    // Destroying the objects is enough to empty the list; no explicit clear is made.
    objects.clear();
    EXPECT_TRUE(renderer->GetBlendedObjects().empty());
}

TEST_F(RendererBlendedObjectsTest, NoCullingCameraLeavesTheOrder)
{
    TestObject nearObject("near", Vector3(0, 0, -1), &drawn);
    TestObject farObject("far", Vector3(0, 0, -9), &drawn);
    renderer->SubmitBlendedObject(&nearObject);
    renderer->SubmitBlendedObject(&farObject);
    // The depths are 1 and 9, so a real sort would swap the two. With a null culling camera the
    // submission order has to survive.
    renderer->SortBlendedObjects(Vector3(), Matrix4(), Vector3(0, 0, -1), nullptr, nullptr);
    EXPECT_EQ(Listed(), (Names{"near", "far"}));
}

TEST_F(RendererBlendedObjectsTest, DestroyedObjectsLeaveTheListInOrder)
{
    auto a = std::make_unique<TestObject>("a", Vector3(), &drawn);
    auto b = std::make_unique<TestObject>("b", Vector3(), &drawn);
    auto c = std::make_unique<TestObject>("c", Vector3(), &drawn);
    renderer->SubmitBlendedObject(a.get());
    renderer->SubmitBlendedObject(b.get());
    renderer->SubmitBlendedObject(b.get());  // listed twice, one listener
    renderer->SubmitBlendedObject(c.get());
    renderer->SubmitBlendedObject(nullptr);
    EXPECT_EQ(Listed(), (Names{"a", "b", "b", "c"}));
    EXPECT_TRUE(b->HasListener(renderer->GetListener()));
    // One destruction has to take out both entries of b, though the renderer listens to it only
    // once; a leftover entry would dangle. The neighbours keep their order.
    b.reset();
    EXPECT_EQ(Listed(), (Names{"a", "c"}));
    Draw();
    EXPECT_EQ(drawn, (Names{"a", "c"}));
}

TEST_F(RendererBlendedObjectsTest, AnObjectDestroyedWhileTheListIsDrawnIsSkippedSafely)
{
    auto a = std::make_unique<TestObject>("a", Vector3(), &drawn);
    auto b = std::make_unique<TestObject>("b", Vector3(), &drawn);
    auto c = std::make_unique<TestObject>("c", Vector3(), &drawn);
    auto d = std::make_unique<TestObject>("d", Vector3(), &drawn);
    // While b draws it destroys a (already drawn) and c (not yet drawn).
    b->onDraw = [&] {
        // With b at index 1, the list shrinks from a, b, c, d to b, d and b moves to index 0. A
        // pass that simply went on to index 2 would miss d, so removal and drawing must agree on
        // the position.
        a.reset();
        c.reset();
    };
    for (TestObject* o : {a.get(), b.get(), c.get(), d.get()})
        renderer->SubmitBlendedObject(o);
    Draw();
    EXPECT_EQ(drawn, (Names{"a", "b", "d"}));
}

TEST_F(RendererBlendedObjectsTest, DrawingStateAndDepthOverrides)
{
    TestObject object("o", Vector3(), &drawn);
    // The object asks for depth reads and switches depth writes off; the overrides decide.
    object.onDraw = [&] {
        // Both requests contradict the pass below, Draw(false, true). Neither shows up in the log,
        // which ends with the five calls of the pass's own set-up.
        renderer->EnableDepthReads(true);
        renderer->EnableDepthWrites(false);
    };
    renderer->SubmitBlendedObject(&object);
    Draw(false, true);
    EXPECT_EQ(log.Names(),
              (Names{"EnableBlending", "EnableDepthReads", "EnableDepthWrites", "EnableTexture2D", "EnableLighting"}));
    EXPECT_EQ(log.calls[0].args, (Args{"1", "5", "ctx1"}));
    EXPECT_EQ(log.calls[1].args, (Args{"false", "ctx1"}));
    EXPECT_EQ(log.calls[2].args, (Args{"true", "ctx1"}));

    // Without the overrides the object's own requests go through, and depth writes come back on
    // after the pass.
    log.Clear();
    // Moves blending away from the 1, 5 pair of the first pass, so that the next pass has to set
    // it again. The second Clear keeps this call itself out of the log.
    renderer->EnableBlending(0, 1);
    log.Clear();
    Draw(true, false);
    // The first five calls are the pass's set-up, the next two come from onDraw, and the last one
    // turns depth writes back on.
    EXPECT_EQ(log.Names(), (Names{"EnableBlending", "EnableDepthReads", "EnableDepthWrites", "EnableTexture2D",
                                  "EnableLighting", "EnableDepthReads", "EnableDepthWrites", "EnableDepthWrites"}));
    EXPECT_EQ(log.calls.back().args, (Args{"true", "ctx1"}));
}

TEST_F(RendererBlendedObjectsTest, FrameStartEmptiesTheList)
{
    TestObject object("o", Vector3(), &drawn);
    renderer->SubmitBlendedObject(&object);
    // Starting a frame drops entries left from the previous one, so objects have to be submitted
    // again each frame. ClearBlendedObjects does the same on demand.
    renderer->FrameStarted(renderer->GetContext());
    EXPECT_TRUE(renderer->GetBlendedObjects().empty());
    renderer->SubmitBlendedObject(&object);
    renderer->ClearBlendedObjects();
    EXPECT_TRUE(renderer->GetBlendedObjects().empty());
    // The listener stays until the object goes.
    EXPECT_TRUE(object.HasListener(renderer->GetListener()));
}

TEST_F(RendererBlendedObjectsTest, ARendererThatGoesFirstUnregistersItself)
{
    TestObject object("o", Vector3(), &drawn);
    TestObject removedByOwner("r", Vector3(), &drawn);
    renderer->SubmitBlendedObject(&object);
    renderer->SubmitBlendedObject(&removedByOwner);
    // Fetched now because the renderer cannot be asked once it is gone; afterwards the pointer
    // serves only to look up the registration.
    RenderableListener* listener = renderer->GetListener();
    // The renderer still lists this object but is no longer its listener, so its destructor has to
    // cope with a registration that is already missing.
    removedByOwner.RemoveListener(listener);
    renderer.reset();
    EXPECT_FALSE(object.HasListener(listener));
    // Destroying the objects now must not reach the freed listener (the sanitizer build checks).
}

TEST(RendererRenderableTest, ListenersAreToldOnceAndRemovalIsQuiet)
{
    NotingListener listener;
    NotingListener other;
    {
        TestObject object("o", Vector3(), nullptr);
        object.AddListener(&listener);
        // The second add must not register twice: the count of 1 after the block shows a single
        // notice. The null add is ignored.
        object.AddListener(&listener);
        object.AddListener(nullptr);
        object.RemoveListener(&other);  // not there: nothing happens
        EXPECT_EQ(other.removed, 0);
        EXPECT_FALSE(object.HasMutex());
        EXPECT_FALSE(object.GetMarked());
        object.SetMarked(true);
        EXPECT_TRUE(object.GetMarked());
    }
    EXPECT_EQ(listener.destroyed, 1);
    // Destruction reports through RenderableDestroyed alone and does not also count as a removal.
    EXPECT_EQ(listener.removed, 0);
}

TEST(RendererRenderableTest, AnObjectWithItsOwnMutexTakesListenersFromSeveralThreads)
{
    std::vector<NotingListener> listeners(64);  // outlive the object, which tells them at its end
    TestObject object("o", Vector3(), nullptr, true);
    EXPECT_TRUE(object.HasMutex());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Each thread takes every fourth listener, so no two touch the same one. Indices
            // divisible by 8 all fall to thread 0, which removes 8 of the 64 while the other
            // threads are still free to add.
            for (size_t i = static_cast<size_t>(t); i < listeners.size(); i += 4) {
                object.AddListener(&listeners[i]);
                if (i % 8 == 0)
                    object.RemoveListener(&listeners[i]);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (size_t i = 0; i < listeners.size(); ++i)
        EXPECT_EQ(object.HasListener(&listeners[i]), i % 8 != 0) << i;
}

// Gives out nothing.
class EmptyAllocator : public Nimbara::Allocator
{
public:
    // A null cell leaves the GlobalMutex built on this allocator with a null handle, the case in
    // which locking does nothing.
    void* alloc(size_t) override { return nullptr; }
    void dealloc(void*) override {}
};

TEST(RendererGlobalMutexTest, LocksRecursivelyAndDoesNothingWithoutItsCell)
{
    Nimbara::GlobalMutex mutex;
    ASSERT_NE(mutex.GetHandle(), nullptr);
    {
        Nimbara::MutexLock outer(&mutex);
        Nimbara::MutexLock inner(&mutex);  // re-entrant for the owner
        bool takenElsewhere = true;
        // The try must come from another thread, because the owner of a recursive mutex would
        // succeed. Joining at once keeps both locks held during the attempt and makes the flag
        // ready to read.
        std::thread([&] { takenElsewhere = mutex.GetHandle()->try_lock(); }).join();
        EXPECT_FALSE(takenElsewhere);
    }
    EXPECT_TRUE(mutex.GetHandle()->try_lock());
    mutex.GetHandle()->unlock();

    EmptyAllocator empty;
    // The empty blocks below only construct and destroy a lock, once over a mutex without a handle
    // and once over a null pointer; neither may crash.
    Nimbara::GlobalMutex without(&empty);
    EXPECT_EQ(without.GetHandle(), nullptr);
    {
        Nimbara::MutexLock lock(&without);
    }
    {
        Nimbara::MutexLock lock(nullptr);
    }
    EXPECT_NE(Nimbara::GetRendererLoaderMutex().GetHandle(), nullptr);
    // The two library-wide mutexes are separate objects, so holding one does not lock the other.
    EXPECT_NE(&Nimbara::GetRendererLoaderMutex(), &Nimbara::GetLightningParametersMutex());
}

}  // namespace
}  // namespace NimbaraTest
