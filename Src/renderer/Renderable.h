// Drawable library objects that are drawn sorted with the other translucent objects of a frame.
//
// Clouds, stratocumulus layers, segments of the atmosphere seen from space, virga and lightning
// derive from Renderable. While drawing, an object submits itself to its context's Renderer
// (Renderer::SubmitBlendedObject); the Renderer then orders the frame's objects back to front by
// GetDistance plus the sort bias and calls each one's DrawBlendedObject. A Renderer registers its
// listener with every object it was given, so destroying an object removes it from the Renderer's
// list before the list is drawn, and a Renderer that goes first unregisters itself.
//
// Threads: an object drawn in several contexts from several threads must be made with its own
// mutex (withMutex), which guards its listener set; otherwise it must be drawn from one thread at
// a time. The destructor takes no lock: nothing may use an object being destroyed.
#pragma once

#include <Nimbara/Allocator.h>
#include <Nimbara/Matrix4.h>
#include <Nimbara/Vector3.h>

#include "platform/Platform.h"

#include <functional>
#include <unordered_set>

namespace Nimbara {

class Atmosphere;
class BillboardMatrix;
class Camera;
class CameraPosition;
class Renderable;
class ThreadCameraStreamData;

// Told when a Renderable it listens to is destroyed.
class RenderableListener
{
public:
    virtual ~RenderableListener() = default;
    // The object is being destroyed; it must not be used after this call returns.
    virtual void RenderableDestroyed(Renderable* renderable) = 0;
    // The object's owner removed this listener (Renderable::RemoveListener); it will not be told
    // of the object's destruction.
    virtual void ListenerRemoved(Renderable* /*renderable*/) {}
};

class Renderable : public MemObject
{
public:
    // With withMutex the object gets its own mutex guarding the listener set (when its cell can
    // be allocated; otherwise the set is unguarded).
    explicit Renderable(bool withMutex);
    // Tells every listener RenderableDestroyed, in the set's order, then frees the mutex.
    virtual ~Renderable();
    Renderable(const Renderable&) = delete;
    Renderable& operator=(const Renderable&) = delete;

    // Does nothing here.
    virtual void SetWorldPosition(const Vector3& position);
    // World position of the object in world units.
    virtual Vector3 GetWorldPosition(ThreadCameraStreamData* context) = 0;
    // The point by which the object is sorted; the world position here.
    virtual Vector3 GetSortPosition(const Camera* camera, ThreadCameraStreamData* context);
    // Draws the object in the translucent pass; the arguments are handed on unchanged from
    // Renderer::DrawBlendedObjects.
    virtual void DrawBlendedObject(Atmosphere* atmosphere, Camera* camera, Camera* sortCamera,
                                   const BillboardMatrix* billboardMatrix, const CameraPosition* cameraPosition,
                                   int flag, ThreadCameraStreamData* context) = 0;
    // The sort distance, larger is farther (drawn earlier). Here: with p the world position, when
    // the context sorts by screen depth the view-space z of p (modelview applied to the point
    // with w = 1 and divided by w), negated when rightHanded, so the depth in front of the
    // camera; otherwise |cameraPosition - p|. `otherSortPosition` and `camera` are for subclasses.
    virtual double GetDistance(const Vector3& cameraPosition, const Vector3& otherSortPosition,
                               const Matrix4& modelview, bool rightHanded, const Camera* camera,
                               ThreadCameraStreamData* context);
    virtual void SetMarked(bool mark);
    virtual bool GetMarked();

    // Adds the listener unless it is already there; null is ignored. Takes the object's mutex.
    void AddListener(RenderableListener* listener);
    // Removes the listener when present and tells it ListenerRemoved. Takes the object's mutex.
    void RemoveListener(RenderableListener* listener);
    bool HasListener(RenderableListener* listener) const;
    // Whether the object was made with a mutex of its own.
    bool HasMutex() const { return mutex != nullptr; }

    // The two forms of the base distance, for subclasses that apply them to another point.
    static double ScreenDepth(const Vector3& point, const Matrix4& modelview, bool rightHanded);
    static double StraightDistance(const Vector3& cameraPosition, const Vector3& point);
    // Whether the context orders translucent objects by screen depth (its default) or by straight
    // distance.
    static bool SortsByScreenDepth(ThreadCameraStreamData* context);

    // Added to the sort distance (world units, or view-space depth); 0 unless a subclass sets it.
    double sortBias = 0;

private:
    using ListenerSet = std::unordered_set<RenderableListener*, std::hash<RenderableListener*>,
                                           std::equal_to<RenderableListener*>, NimbaraAllocator<RenderableListener*>>;

    ListenerSet listeners;
    bool marked = false;
    Platform::RecursiveMutex* mutex = nullptr;
};

}  // namespace Nimbara
