// The ring of cloud backdrops around the camera ("use-cloud-backdrops"): it owns the panels, decides
// each frame whether all of them are redrawn (the layers or the fog changed, or the first frame) or
// only the next one in turn, draws them, and tells the layers which clouds a panel shows so that
// they are not drawn one by one as well.
//
//     CloudBackdropManager* backdrops = new CloudBackdropManager(8, 10000, context);
//     if (!backdrops->Initialize()) { delete backdrops; backdrops = nullptr; }
//     ... per frame, before the layers draw their clouds:
//     backdrops->Update(frustum, layers, now, sky, lightDirection, lightColour);
//     backdrops->Draw(frustum);
//     ... a layer skips a cloud for which backdrops->IsCloudInBackdrop(cloud, cameraPosition)
//
// Threads: the thread that draws the context, under the Atmosphere mutex.
#pragma once

#include <Nimbara/Allocator.h>
#include <Nimbara/Color.h>
#include <Nimbara/Frustum.h>
#include <Nimbara/Vector3.h>

namespace Nimbara {

class Cloud;
class CloudBackdrop;
class CloudLayer;
class Sky;
class ThreadCameraStreamData;

class CloudBackdropManager : public MemObject
{
public:
    // Reads "cloud-backdrop-angular-height" (45 degrees) and "cloud-backdrop-horizontal-threshold"
    // (0.15) and makes `count` panels (none for 0 or less) at azimuths 0, 2 pi / count, ... each
    // 2 pi / count wide at `distance` world units.
    CloudBackdropManager(int count, double distance, ThreadCameraStreamData* context);
    // Deletes the panels, then the shader.
    ~CloudBackdropManager();
    CloudBackdropManager(const CloudBackdropManager&) = delete;
    CloudBackdropManager& operator=(const CloudBackdropManager&) = delete;

    // Loads "Shaders/Backdrop.cg" and initialises every panel; false without a renderer or when a
    // panel cannot make its quad or textures.
    bool Initialize();
    // A full update (every panel forced) on the first frame, when the billboard fog density moved
    // by more than 0.001 or when the layers changed (their number, order, positions beyond the
    // horizontal threshold times the distance, or enabled states); otherwise the next panel in
    // turn redraws if its own thresholds ask. False only without panels.
    bool Update(const Frustum& frustum, const NbVector<CloudLayer*>& layers, unsigned long now, const Sky* sky,
                const Vector3& lightDirection, const Color& lightColour);
    // Queues every panel the frustum does not cull; false without a renderer or when a panel
    // failed.
    bool Draw(const Frustum& frustum);
    // Whether a panel shows the cloud: a cumulus mediocris or congestus cloud farther than the
    // ring (beyond the distance times 1 + 2 x the horizontal threshold, horizontally) and within
    // the panels' vertical field of view seen from the camera.
    bool IsCloudInBackdrop(Cloud* cloud, const Vector3& cameraPosition) const;

    const NbVector<CloudBackdrop*>& GetPanels() const { return panels; }
    // The panels' program ("Shaders/Backdrop.cg"), null when the renderer could not load it.
    void* GetShader() const { return shader; }
    int GetNextPanel() const { return nextPanel; }
    double GetInnerRadiusSquared() const { return innerRadiusSquared; }
    void SetEnabled(bool value) { enabled = value; }
    bool GetEnabled() const { return enabled; }
    // Whether the last Update redrew every panel.
    bool GetLastUpdateWasFull() const { return lastUpdateFull; }

private:
    bool LayersChanged(const NbVector<CloudLayer*>& layers) const;
    // Where the layer stands for LayersChanged: (east, north, adjusted base altitude).
    Vector3 LayerMark(CloudLayer* layer) const;

    ThreadCameraStreamData* context = nullptr;
    NbVector<CloudBackdrop*> panels;
    void* shader = nullptr;
    double distance = 0;
    double horizontalThreshold = 0.15;
    double innerRadiusSquared = 0;
    double cosHalfAngularHeight = 0;
    NbVector<CloudLayer*> rememberedLayers;
    NbVector<Vector3> rememberedPositions;
    NbVector<bool> rememberedEnabled;
    int nextPanel = 0;
    bool firstUpdate = true;
    double fogDensity = 0;
    bool enabled = true;
    bool lastUpdateFull = false;
};

}  // namespace Nimbara
