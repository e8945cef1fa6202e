// The imposter of one cloud: a small render texture the cloud is drawn into now and then, shown as
// a single camera-facing quad while the cloud covers few pixels on screen.
//
//     CloudImposter* imposter = cloud->GetImposter();       // made by Cloud::CreateImposter
//     bool used = false, updated = false;
//     imposter->SetContext(&used, &updated, camera, context);
//     if (updated || !used) ... draw the cloud (into the texture with GetDrawingCamera while updating) ...
//     if (used) { imposter->RestoreContext(); imposter->Render(position, fade, camera); }
//
// Each draw decides: a cloud nearer than the distance at which a texel of the imposter would be
// larger than a pixel is drawn directly; a farther one shows its texture, which is redrawn when the
// view of it has turned by a pixel's angle, its size on screen has changed by a pixel or the
// cloud's look has changed (always the first time), at most CloudImposter::maxUpdatesPerFrame
// times per frame over all clouds ("max-imposter-updates-per-frame", 1); a cloud whose first
// picture has to wait for a later frame is drawn directly meanwhile. With "disable-imposters",
// without a renderer or without a texture the cloud is always drawn directly.
//
// The picture is drawn at the scale the screen shows it at, a texel to a pixel: a picture shrunk on
// screen would be sampled with gaps between its texels (render textures have no mipmaps) and fray
// the cloud's soft outline. Its side is the configured dimension halved as often as the cloud's
// size on screen allows, and the quad is widened to as many pixels as the picture has texels, the
// cloud filling its middle. Each side's texture is made the first time it is needed and kept.
//
// Threads: the thread that draws the cloud's context; the per-frame count is process-wide.
#pragma once

#include <Nimbara/Allocator.h>
#include <Nimbara/Matrix4.h>
#include <Nimbara/Vector3.h>

#include "core/BillboardMatrix.h"

namespace Nimbara {

class Billboard;
class Camera;
class Cloud;
class ThreadCameraStreamData;

class CloudImposter : public MemObject
{
public:
    // Reads "imposter-slop-value" (1), "max-imposter-updates-per-frame" (1, into
    // maxUpdatesPerFrame), "imposter-texture-dimension" (256, the largest side of a picture) and
    // "disable-imposters" (false). The radius is half the diagonal of the cloud's size times the
    // slop. Makes the dimension x dimension render texture and a billboard of twice the radius at
    // the cloud's position, unless imposters are disabled or the context has no renderer (then
    // neither).
    CloudImposter(Cloud* cloud, ThreadCameraStreamData* context);
    // Releases the texture and deletes the billboard.
    ~CloudImposter();
    CloudImposter(const CloudImposter&) = delete;
    CloudImposter& operator=(const CloudImposter&) = delete;

    // Decides this draw for the camera: `used` the imposter is shown, `updated` the cloud must be
    // drawn now (into the texture while IsUpdating). An update makes the texture current (cleared)
    // and sets up the drawing camera looking from the camera at the cloud with a field of view
    // holding the radius at the picture's scale; when the texture cannot be made current the cloud
    // is drawn directly and the last picture stays (a first picture is tried again).
    void SetContext(bool* used, bool* updated, Camera* camera, ThreadCameraStreamData* context);
    // The cloud's look changed (relit, lit by lightning, re-sorted): the picture is drawn again at
    // the next draw the per-frame limit allows.
    void SetPictureStale() { stale = true; }
    bool GetPictureStale() const { return stale; }
    // Ends drawing into the texture after an update; nothing otherwise.
    void RestoreContext();
    // Shows the texture as the billboard at `position` (world units), square to the line of sight
    // it was drawn along, blending one, one minus source alpha, without fog. `opacity` is the
    // cloud's fade times alpha now: the picture holds the cloud at the opacity of its last update
    // (SetPictureOpacity), so it is shown at the ratio of the two, at most 1. A steady cloud is
    // then composited exactly as its voxels would be, and a fade out goes on while the picture
    // waits for its next update.
    void Render(const Vector3& position, double opacity, Camera* camera);
    // The cloud's fade times alpha its voxels were drawn into the texture with (initially 1).
    void SetPictureOpacity(double opacity) { pictureOpacity = opacity; }
    double GetPictureOpacity() const { return pictureOpacity; }
    // What Render shows a picture of `picture` opacity with for a cloud now at `opacity`.
    static double ShownFade(double opacity, double picture);
    // The side of the picture of a cloud whose bounding diameter spans `across` pixels: the
    // largest `dimension` halved as often as it stays at least `across` (and kSmallestSide), or
    // `dimension` itself for a larger cloud or an unknown size.
    static int PictureSide(double across, int dimension);
    static constexpr int kSmallestSide = 8;

    // While updating: the camera and the quad orientation the cloud is drawn into the texture with.
    Camera* GetDrawingCamera() const { return drawingCamera; }
    const BillboardMatrix& GetDrawingOrientation() const { return drawingOrientation; }
    bool IsUpdating() const { return updating; }
    // The axes of the quad the picture is shown on (columns: right, up, toward the eye).
    const Matrix4& GetPictureOrientation() const { return pictureOrientation; }

    double GetRadius() const { return radius; }
    int GetTextureDimension() const { return dimension; }
    // The side of the texture shown, and the pixels the cloud's bounding diameter spanned when it
    // was drawn (0 before the first picture).
    int GetPictureSide() const { return pictureSide; }
    double GetPictureAcross() const { return pictureAcross; }
    bool GetDisabled() const { return disabled; }
    bool GetNeedsFirstUpdate() const { return needsFirstUpdate; }
    // The texture of the picture shown (the dimension x dimension one until a picture is drawn).
    void* GetRenderTexture() const { return renderTexture; }
    const Vector3& GetNearPoint() const { return nearPoint; }
    const Vector3& GetFarPoint() const { return farPoint; }

    // The most texture updates of one frame, over every imposter of the process.
    static int maxUpdatesPerFrame;
    // Updates done in the current frame; DrawSky and the shadow map request reset it.
    static int updatesThisFrame;
    static void StartFrame() { updatesThisFrame = 0; }

private:
    // The texture of one of the sides, made the first time it is needed; the current one (and
    // `madeSide` unchanged) when it cannot be made.
    void* PictureOfSide(int side, int& madeSide);

    // Sides dimension, dimension / 2, ... down to kSmallestSide.
    static constexpr int kSides = 16;

    Cloud* cloud = nullptr;
    ThreadCameraStreamData* context = nullptr;
    double radius = 0;
    int dimension = 256;
    Vector3 nearPoint;
    Vector3 farPoint;
    bool needsFirstUpdate = true;
    bool disabled = false;
    bool updating = false;
    bool stale = false;
    double pictureOpacity = 1;
    Vector3 lastBillboardPosition;
    void* renderTexture = nullptr;
    int pictureSide = 0;
    double pictureAcross = 0;
    void* pictures[kSides] = {};
    unsigned int unmadeSides = 0;
    Billboard* billboard = nullptr;
    Camera* drawingCamera = nullptr;
    BillboardMatrix drawingOrientation{Matrix4()};
    // The axes of the quad the picture is shown on: those of the camera it was drawn with.
    Matrix4 pictureOrientation;
};

}  // namespace Nimbara
