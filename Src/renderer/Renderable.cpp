#include "Renderable.h"

#include "core/ThreadCameraStreamData.h"

#include <mutex>
#include <memory>
#include <new>

namespace Nimbara {

namespace {

// Locks the object's mutex when it has one.
class OptionalLock
{
public:
    explicit OptionalLock(Platform::RecursiveMutex* m) : mutex(m)
    {
        if (mutex)
            mutex->lock();
    }
    ~OptionalLock()
    {
        if (mutex)
            mutex->unlock();
    }
    OptionalLock(const OptionalLock&) = delete;
    OptionalLock& operator=(const OptionalLock&) = delete;

private:
    Platform::RecursiveMutex* mutex;
};

}  // namespace

Renderable::Renderable(bool withMutex)
{
    if (withMutex) {
        void* cell = Allocator::Current()->alloc(sizeof(Platform::RecursiveMutex));
        if (cell)
            mutex = new (cell) Platform::RecursiveMutex();
    }
}

Renderable::~Renderable()
{
    // Taken out first, so a listener that touches the object's set while being told finds it
    // empty instead of changing the set being walked.
    ListenerSet toldListeners;
    toldListeners.swap(listeners);
    for (RenderableListener* listener : toldListeners)
        listener->RenderableDestroyed(this);

    if (mutex) {
        std::destroy_at(mutex);
        Allocator::Current()->dealloc(mutex);
        mutex = nullptr;
    }
}

void Renderable::SetWorldPosition(const Vector3&) {}

Vector3 Renderable::GetSortPosition(const Camera*, ThreadCameraStreamData* context)
{
    return GetWorldPosition(context);
}

double Renderable::GetDistance(const Vector3& cameraPosition, const Vector3&, const Matrix4& modelview,
                               bool rightHanded, const Camera*, ThreadCameraStreamData* context)
{
    const Vector3 p = GetWorldPosition(context);
    if (SortsByScreenDepth(context))
        return ScreenDepth(p, modelview, rightHanded);
    return StraightDistance(cameraPosition, p);
}

double Renderable::ScreenDepth(const Vector3& point, const Matrix4& modelview, bool rightHanded)
{
    const double z = (modelview * point).z;
    return rightHanded ? -z : z;
}

double Renderable::StraightDistance(const Vector3& cameraPosition, const Vector3& point)
{
    return (cameraPosition - point).Length();
}

bool Renderable::SortsByScreenDepth(ThreadCameraStreamData* context)
{
    // The context's switch: on for every context unless "sort-by-screen-depth" turned it off for
    // the default one. Without a context the default holds.
    return context ? context->GetSortByScreenDepth() : true;
}

void Renderable::SetMarked(bool mark)
{
    marked = mark;
}

bool Renderable::GetMarked()
{
    return marked;
}

void Renderable::AddListener(RenderableListener* listener)
{
    if (!listener)
        return;
    OptionalLock lock(mutex);
    listeners.insert(listener);
}

void Renderable::RemoveListener(RenderableListener* listener)
{
    bool removed = false;
    {
        OptionalLock lock(mutex);
        removed = listeners.erase(listener) > 0;
    }
    if (removed)
        listener->ListenerRemoved(this);
}

bool Renderable::HasListener(RenderableListener* listener) const
{
    OptionalLock lock(mutex);
    return listeners.count(listener) > 0;
}

}  // namespace Nimbara
