// A per-context cube-map render target into which the sky can be rendered for reflections.
//
//     EnvironmentMap* map = new EnvironmentMap(context, mode);   // mode 0: no texture
//     void* cube = map->GetCubeTexture();                         // null when not made
//
// Create renders faces of the cube: the sky and objects of the atmosphere seen from the camera
// position through each face, a given number of faces per call, cycling 1, 2, 3, 4, 5, 0, 1, ...
//
// Threads: the thread that draws the owning context.
#pragma once

#include <Nimbara/Allocator.h>

namespace Nimbara {

class Atmosphere;
class ThreadCameraStreamData;

class EnvironmentMap : public MemObject
{
public:
    // Reads "environment-map-size" (256), "environment-map-enable-stars", "-never-draw-clouds",
    // "-generate-mipmaps" (false each) and, for Direct3D renderers only, "flip-dx-cube-map-faces"
    // (false). Any mode but 0 makes a size x size cube render target, with floating-point texels in
    // mode 2 and mipmaps per the key, named by GetObjectName; it stays null when the renderer
    // cannot make it.
    EnvironmentMap(ThreadCameraStreamData* context, int mode);
    // Releases the cube render target when there is one.
    virtual ~EnvironmentMap();
    EnvironmentMap(const EnvironmentMap&) = delete;
    EnvironmentMap& operator=(const EnvironmentMap&) = delete;

    // Draws `facesToDraw` faces (the next after the last drawn) with the atmosphere's sky (stars
    // per "environment-map-enable-stars", sun and moon per drawSunAndMoon) and objects (clouds when
    // drawClouds and not "environment-map-never-draw-clouds"), 90 degrees both ways from the
    // camera position, then gives the atmosphere its camera, projection, viewport and depth range
    // back. Makes (or, for the other floating-point setting, remakes) the cube first. False when
    // the cube cannot be made or there is no atmosphere; a face that cannot be made current is
    // skipped.
    bool Create(Atmosphere* atmosphere, int facesToDraw, bool floatingPoint, bool drawClouds, bool drawSunAndMoon);
    // The renderer's native handle of the cube's texture; null without a cube.
    void* GetNativeTexture() const;
    // The face drawn last, 0 .. 5 (0 before the first).
    int GetLastFace() const { return lastFace; }
    // The geocentric flag the faces' sky is drawn with; DrawSky keeps it equal to its own.
    bool GetGeocentric() const { return geocentric; }
    void SetGeocentric(bool value) { geocentric = value; }

    void* GetCubeTexture() const { return cubeTexture; }
    // Edge length of each cube face, texels.
    int GetSize() const { return size; }
    bool GetEnableStars() const { return enableStars; }
    // Whether the cube holds floating-point texels (mode 2).
    bool GetFloatingPoint() const { return floatingPoint; }
    bool GetNeverDrawClouds() const { return neverDrawClouds; }
    bool GetGenerateMipmaps() const { return generateMipmaps; }
    bool GetFlipDirect3DFaces() const { return flipDirect3DFaces; }
    const char* GetObjectName() const { return objectName.c_str(); }
    ThreadCameraStreamData* GetContext() const { return context; }

private:
    void* cubeTexture = nullptr;
    int size = 256;
    bool enableStars = false;
    bool floatingPoint = false;
    bool neverDrawClouds = false;
    bool generateMipmaps = false;
    ThreadCameraStreamData* context = nullptr;
    bool flipDirect3DFaces = false;
    int lastFace = 0;
    bool geocentric = false;
    NbString objectName;
};

}  // namespace Nimbara
