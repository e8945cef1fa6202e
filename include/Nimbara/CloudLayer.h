// The base of every cloud layer: a slab of sky at a base altitude whose clouds drift with the wind.
// A host creates a layer of a concrete type, configures and seeds it, and hands it to the
// conditions, which own it from then on:
//
//     int handle = atmosphere->GetConditions()->AddCloudLayer(layer);   // 0 for a null layer
//
// This header declares the part of the layer that the conditions and the frame work with:
// ownership, the handle, the base altitude, the layer's own wind, the per-frame update, culling and
// sky coverage, and the per-context clean-up. The virtual operations are declared in the order of
// the layer's virtual table, which every layer type shares.
//
// Per-context arguments: a null ThreadCameraStreamData* selects the atmosphere's default context
// in the operations a host calls.
#pragma once

#include <Nimbara/Allocator.h>

namespace Nimbara {

class Atmosphere;
class Camera;
class ThreadCameraStreamData;

class CloudLayer : public MemObject
{
public:
    // `atmosphere` is the atmosphere the layer draws in; not owned.
    explicit CloudLayer(Atmosphere* atmosphere);
    virtual ~CloudLayer();
    CloudLayer(const CloudLayer&) = delete;
    CloudLayer& operator=(const CloudLayer&) = delete;

    // Deletes every cloud of the layer in the context and empties its list. The base holds no
    // clouds and does nothing.
    virtual void ClearClouds(ThreadCameraStreamData* context);
    // Altitude of the bottom of the layer in world units above sea level. With moveClouds the
    // layer's clouds follow the change. The base stores the altitude for every context.
    virtual void SetBaseAltitude(double altitude, bool moveClouds, ThreadCameraStreamData* context);
    // The culling pass of the frame: culls the layer and its clouds against the view frustum of
    // `view`; `placement` places an infinite layer (the frame passes the context's camera for
    // both). The base keeps no cull set and does nothing.
    virtual void DoCulling(Camera* placement, Camera* view, ThreadCameraStreamData* context);
    // The per-frame update of the layer in the context: placement, wrapping and growth of its
    // clouds within the layer's budget. `now` is the conditions' timer reading in milliseconds.
    // The base holds no clouds and does nothing.
    virtual void DoUpdates(bool geocentric, Atmosphere* atmosphere, unsigned long now, Camera* camera,
                           ThreadCameraStreamData* context);
    // Moves every cloud of the layer in the context by (dx, dy, dz) world units. The base holds no
    // clouds and does nothing.
    virtual void MoveClouds(double dx, double dy, double dz, ThreadCameraStreamData* context);
    // The share of the sky, 0 .. 1, the layer hides from the camera. The base covers none.
    virtual double ComputeSkyCoverage(Camera* camera, ThreadCameraStreamData* context);
    // Whether the last culling pass in the context culled the whole layer. The base is never
    // culled.
    virtual bool IsCulled(Atmosphere* atmosphere, Camera* placement, Camera* view, ThreadCameraStreamData* context);
    // The atmosphere given at construction.
    virtual Atmosphere* GetAtmosphere() const;
    // Deletes the object the layer keeps in the context's general user-data map; nothing for a null
    // context. The base keeps none.
    virtual void DestroyContextUserData(ThreadCameraStreamData* context);
    // Deletes the layer's per-context record of the context; nothing for a null context. The base
    // keeps none.
    virtual void DestroyContextTcsUserData(ThreadCameraStreamData* context);

    // The base altitude in the context, world units above sea level; 1000 until set.
    double GetBaseAltitude(ThreadCameraStreamData* context) const;

    // A wind velocity of the layer itself in world units per second along the local east (x) and
    // north (z) axes, added to the wind of the layer's altitude when the clouds move.
    void SetLayerWind(double x, double z)
    {
        layerWind[0] = x;
        layerWind[1] = z;
    }
    void GetLayerWind(double& x, double& z) const
    {
        x = layerWind[0];
        z = layerWind[1];
    }

    // The handle AtmosphericConditions::AddCloudLayer gave the layer; 0 until it was added.
    int GetHandle() const { return handle; }
    void SetHandle(int value) { handle = value; }

private:
    double layerWind[2] = {0, 0};
    int handle = 0;
    double baseAltitude = 1000;
    Atmosphere* atmosphere = nullptr;
};

}  // namespace Nimbara
