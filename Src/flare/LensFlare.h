// The camera-lens flare of the sun: a chain of tinted quads ("flares", the ghosts of the lens
// elements) added to the frame along the screen line from the sun through the screen centre and
// beyond, and a few star-shaped shine quads on the sun itself; and the sun occlusion, how much of
// the sun the scene hides (0 visible to 1 hidden), measured by an occlusion query on a black sun
// billboard and by reading back the pixel under the sun. The occlusion fades the flare and is what
// Atmosphere::GetSunOcclusion reports.
//
//     // by the context's set-up, right after its sky:
//     LensFlare* flare = new (std::nothrow) LensFlare(atmosphere, sky->GetEphemeris(), context);
//     // every frame, at the end of DrawObjects:
//     flare->Update(geocentric, outputScale, milliseconds, camera, BillboardMatrix(camera));
//     flare->Draw(outputScale, camera);           // only while the flare is enabled
//
// A context holds at most one (ThreadCameraStreamData::GetLensFlare) and deletes it with itself.
// Screen positions are normalised device coordinates: x, y in -1 .. 1 with (0, 0) at the centre.
//
// Settings, each read once at construction (key, fallback): "disable-lens-flare" false,
// "lens-flare-size" 0.2 (global factor of the flare sizes), "lens-flare-falloff" 4 (how strongly a
// non-white pixel over the sun raises the occlusion), "lens-flare-brightness" 1,
// "lens-flare-disable-occlusion" false, "lens-flare-shine" true (the three shine quads),
// "lens-flare-use-pbo" true (the pixel is read back through a pixel buffer, not at once),
// "lens-flare-always-on" false (occlusion 0 whenever the sun is up), "use-hex-flares" true (every
// ghost from "lensflare/hex.tga", else from "lensflare/Flare1-6.tga"). Read at every update:
// "sun-width-degrees" (0.53 when absent) and "lens-flare-flip-y" false.
//
// Threads: called from the drawing thread of its context, under the Atmosphere mutex. The shine
// counter that every flare shares is atomic.
#pragma once

#include <Nimbara/Allocator.h>
#include <Nimbara/Color.h>
#include <Nimbara/Matrix4.h>
#include <Nimbara/Vector3.h>

#include "core/BillboardMatrix.h"

#include <atomic>

namespace Nimbara {

class Atmosphere;
class Billboard;
class Camera;
class Ephemeris;
class IndexBuffer;
class ThreadCameraStreamData;
class VertexBuffer;

// One element of the flare chain.
struct Flare {
    float size = 0;      // half extent of the quad, normalised device units, before "lens-flare-size"
    float position = 0;  // along the sun line: centre = position x the sun's screen position (1 on the
                         // sun, 0 the screen centre, negative past the centre on the other side)
    Color color;         // tint
    int texture = 0;     // 0 .. 5 a flare texture, -1 the next shine texture
};

class LensFlare : public MemObject
{
public:
    static constexpr int kFlareTextures = 6;
    static constexpr int kShineTextures = 10;

    // Reads the settings, makes the sun billboard of the occlusion query and calls InitFlares.
    // `ephemeris` is the context sky's (read only; may be null: the flare then never updates).
    LensFlare(Atmosphere* atmosphere, Ephemeris* ephemeris, ThreadCameraStreamData* context);
    // Collects a pending occlusion query, releases the textures through the context's renderer and
    // deletes the billboard and the buffers.
    virtual ~LensFlare();
    LensFlare(const LensFlare&) = delete;
    LensFlare& operator=(const LensFlare&) = delete;

    // Loads the textures (with a renderer), builds the unit quad's buffers and the flare list (also
    // without a renderer). True.
    bool InitFlares();

    // Recomputes the sun's screen position and the occlusion for this frame. `geocentric` takes the
    // sun's geographic direction instead of the horizon one turned by the camera basis; the output
    // scale, milliseconds and billboard matrix reach the sun billboard's draw.
    void Update(bool geocentric, const Vector3& outputScale, unsigned long milliseconds, Camera* camera,
                const BillboardMatrix& billboardMatrix);
    // Draws the flare chain, faded by the occlusion; nothing while the sun is hidden (occlusion 1).
    void Draw(const Vector3& outputScale, Camera* camera);
    // The host's device was lost: a pending occlusion query is collected and forgotten.
    void DeviceLost();

    // 0 (visible) .. 1 (hidden); 0 until the first update.
    float GetOcclusion() const { return occlusion; }
    const Vector3& GetSunScreenPosition() const { return sunScreenPosition; }
    const Vector3& GetSunDirection() const { return sunDirection; }
    const NbVector<Flare>& GetFlares() const { return flares; }
    bool HasPendingQuery() const { return occlusionQuery != nullptr; }
    Billboard* GetSunBillboard() const { return sunBillboard; }

    // The process-wide shine counter: the index 0 .. 9 of the shine texture the next shine flare
    // takes. TakeShineIndex returns it and advances it by one, modulo 10, atomically, so flares of
    // contexts drawn on several threads never take the same turn twice.
    static int GetShineCounter() { return shineCounter.load(); }
    static int TakeShineIndex();

private:
    void LoadTextures();
    void BuildQuad();
    void BuildFlareList(bool hexFlares, bool shine);
    // Counts the visible samples of the previous frame's query and draws this frame's; the
    // occlusion from them.
    void TestOcclusion(const Vector3& outputScale, unsigned long milliseconds, Camera* camera,
                       const BillboardMatrix& billboardMatrix, const Matrix4& rotationOnly);
    // Raises the occlusion by how far the pixel under the sun is from white.
    void ReadBackSunPixel();
    void CollectPendingQuery();

    void* flareTextures[kFlareTextures] = {};
    void* shineTextures[kShineTextures] = {};
    void* blackTexture = nullptr;
    Billboard* sunBillboard = nullptr;
    Ephemeris* ephemeris = nullptr;
    double sunWidthDegrees = 0.53;
    double halfSkyBoxSize = 500;
    float occlusion = 0;
    Vector3 sunDirection;
    Vector3 sunScreenPosition;
    VertexBuffer* vertexBuffer = nullptr;
    IndexBuffer* indexBuffer = nullptr;
    NbVector<Flare> flares;
    bool disabled = false;
    float sizeFactor = 0.2f;
    float falloff = 4.0f;
    float brightness = 1.0f;
    bool occlusionTestingOff = false;
    bool shine = true;
    bool readBackThroughBuffer = true;
    bool alwaysOn = false;
    void* occlusionQuery = nullptr;
    Atmosphere* atmosphere = nullptr;
    ThreadCameraStreamData* context = nullptr;

    static std::atomic<int> shineCounter;
};

}  // namespace Nimbara
