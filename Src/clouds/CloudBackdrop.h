// A panel of the ring of cloud backdrops: a flat quad standing at a fixed distance from the camera
// in one direction, showing the distant cumulus clouds behind it from a picture rendered into one
// of its two textures. The picture is redrawn only when the camera moved past the thresholds, the
// light changed, or its manager asks; the new picture cross-fades over the old one.
//
//     CloudBackdrop* panel = new CloudBackdrop(azimuth, azimuthWidth, distance, context);
//     panel->Initialize(shader);            // quad and textures; false leaves the panel invalid
//     panel->Update(frustum, layers, now, sky, lightDirection, lightColour, force);
//     panel->Draw(1);                        // queues the panel among the translucent objects
//
// Threads: the thread that draws the context, under the Atmosphere mutex.
#pragma once

#include <Nimbara/Color.h>
#include <Nimbara/Frustum.h>
#include <Nimbara/Vector3.h>

#include "renderer/Renderable.h"

namespace Nimbara {

class Cloud;
class CloudLayer;
class IndexBuffer;
class Sky;
class VertexBuffer;

class CloudBackdrop : public Renderable
{
public:
    // Reads "cloud-backdrop-horizontal-threshold" (0.15), "-vertical-threshold" (0.01),
    // "-texture-transition-time" (1 s) and "-angular-height" (45 degrees). `azimuth` and
    // `azimuthWidth` in radians, `distance` in world units.
    CloudBackdrop(double azimuth, double azimuthWidth, double distance, ThreadCameraStreamData* context);
    ~CloudBackdrop() override;

    // Keeps the shader (not owned), builds the quad, makes the two textures of
    // "cloud-backdrop-texture-dimension-x" x "-y" (512) texels; false (the panel invalid) when any
    // of these fails.
    bool Initialize(void* shader);
    // The quad in the panel's own frame: corners at +-width/2, +-height/2, white, texture
    // coordinates mirrored in u (the panel is seen from its front), v per renderer family.
    bool SetupGeometry();
    // Redraws the picture when forced or when the camera (local frame) moved farther than the
    // thresholds times the distance or the light changed; false when nothing was drawn (invalid,
    // nothing to do, or a texture that failed, which keeps the old picture).
    bool Update(const Frustum& frustum, const NbVector<CloudLayer*>& layers, unsigned long now, const Sky* sky,
                const Vector3& lightDirection, const Color& lightColour, bool force);
    // A conservative box test of the cloud against the backdrop's view: true (left out) when the
    // box is outside a plane or crosses the first one.
    static bool CullCloudInside(const Frustum& frustum, Cloud* cloud, ThreadCameraStreamData* context);
    // The layer types whose clouds the panels show: cumulus mediocris and congestus. The same
    // types, and only they, are skipped by the layers' own drawing where a panel shows them, so no
    // cloud is drawn twice (the high-resolution congestus is always drawn on its own).
    static bool ShowsLayerType(int type);
    // Queues the panel for the translucent pass; false while invalid or without a picture.
    bool Draw(int pass);
    // Sphere test of the panel against the frustum: true when it is outside.
    bool Cull(const Frustum& frustum) const;

    // Renderable.
    Vector3 GetWorldPosition(ThreadCameraStreamData* context) override;
    void DrawBlendedObject(Atmosphere* atmosphere, Camera* camera, Camera* sortCamera,
                           const BillboardMatrix* billboardMatrix, const CameraPosition* cameraPosition, int flag,
                           ThreadCameraStreamData* context) override;

    double GetWidth() const { return width; }
    double GetHeight() const { return height; }
    double GetAzimuth() const { return azimuth; }
    double GetBoundingRadius() const { return boundingRadius; }
    const Vector3& GetLocalOffset() const { return localOffset; }
    bool IsValid() const { return valid; }
    bool HasPicture() const { return hasPicture; }
    int GetCloudsDrawn() const { return cloudsDrawn; }
    // Texture 0 or 1, the one the next picture goes into.
    int GetNextTexture() const { return nextTexture; }
    // The weight of the second texture, 0 .. 1, for the last Draw.
    float GetBlend() const { return blend; }

    // The process-wide clock of the cross-fades, milliseconds from its first use.
    static unsigned long Now();

private:
    bool DrawClouds(int index);
    void PlaceInWorld();

    ThreadCameraStreamData* context = nullptr;
    double width = 0, height = 0;
    double azimuth = 0, azimuthWidth = 0, distance = 0, angularHeight = 0;
    VertexBuffer* vertexBuffer = nullptr;
    IndexBuffer* indexBuffer = nullptr;
    void* textures[2] = {nullptr, nullptr};
    int nextTexture = 0;
    unsigned long transitionStart = 0;
    float transitionTime = 1;
    bool valid = false;
    bool hasPicture = false;
    Vector3 worldPosition;
    Vector3 localOffset;
    void* shader = nullptr;
    // The shader's constants, where the renderer sets them by location (-1 elsewhere).
    int textureBlendLocation = -1, modelViewProjLocation = -1;
    double boundingRadius = 0;
    Vector3 lastCamera;
    Vector3 lastLightDirection;
    Color lastLightColour;
    bool firstUpdate = true;
    double verticalThreshold = 0.01, horizontalThreshold = 0.15;
    int cloudsDrawn = 0;
    float blend = 0;
    int textureWidth = 512, textureHeight = 512;
};

}  // namespace Nimbara
