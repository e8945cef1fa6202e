// A per-context cube-map render target into which the sky can be rendered for reflections.
//
//     EnvironmentMap* map = new EnvironmentMap(context, mode);   // mode 0: no texture
//     void* cube = map->GetCubeTexture();                         // null when not made
//
// This object holds the target and the settings of the environment pass; it does not render the
// faces itself.
//
// Threads: the thread that draws the owning context.
#pragma once

#include <Nimbara/Allocator.h>

namespace Nimbara {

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
    NbString objectName;
};

}  // namespace Nimbara
