// The textures of one context: made once (metaball falloff, wisp, stratus puff, cloud atlas, noise
// volume) or loaded from files on their first request (sun, moon, glow, cirriform clouds,
// precipitation, atlases by name). Every texture is created and released through the context's
// Renderer; file textures are decoded by the renderer library itself.
//
//     TextureManager* textures = context->GetTextureManager();
//     textures->CreateMetaballTextures(*atmosphere->GetRandomNumberGenerator());
//     void* moon = textures->GetMoonTexture(14);   // loads all 30 phases the first time
//
// Threads: the lazy getters, GetAtlasTexture, CreateMetaballTextures and ReleaseTextures hold the
// manager's recursive mutex while they run, so two threads drawing one context load a group once.
// The plain accessors read without locking and are meant for use after CreateMetaballTextures.
#pragma once

#include <Nimbara/Allocator.h>
#include <Nimbara/RandomNumberGenerator.h>

#include "platform/Platform.h"

#include <functional>
#include <map>

namespace Nimbara {

class Renderer;
class ThreadCameraStreamData;

// Index of a rain streak texture: view (0 to 4) x 10 + oscillation (0 to 9).
inline int StreakTextureIndex(int view, int oscillation)
{
    return view * 10 + oscillation;
}

// File names of the file textures (relative to the resource folder).
// Moon phase 0 to 29: "moonday<phase + 1>.tga", or "moonday<phase + 1>-rgba.tga" with alpha blending.
NbString MoonTextureFileName(int phase, bool alphaBlend);
// Rain streaks: "rain/cv<20 x view>_osc<oscillation>.TGA".
NbString RainStreakFileName(int view, int oscillation);
// Sleet streaks: "sleet/cv0_osc<oscillation>.TGA".
NbString SleetStreakFileName(int oscillation);

// Texels (luminance, alpha) of the metaball falloff texture of side n (n > 0, else empty): with
// c = n / 2 and r = sqrt((c - j)^2 + (c - i)^2) / c for row i and column j, the value is
// floor(255 (1 - 22/9 q + 17/9 q^2 - 4/9 q^3)) with q = r^2 for r <= 1, else 0. This is the
// soft-object field function of Wyvill, McPheeters and Wyvill (1986): 1 at the centre, 0 with zero
// slope at r = 1.
void MakeFalloffTexels(int n, NbVector<unsigned char>& texels);

// Side of the noise volume texture, in texels.
constexpr int kNoiseVolumeSize = 32;
// RGB texels of the noise volume (kNoiseVolumeSize^3 x 3 bytes, innermost index fastest): three
// uniform values per cell drawn from `random` in the order x, y, z (outer index first), each
// averaged over the cell and its neighbours inside the grid (8 to 27 cells), then floor(255 x).
void MakeNoiseVolumeTexels(RandomNumberGenerator& random, NbVector<unsigned char>& texels);

class TextureManager : public MemObject
{
public:
    using HandleList = NbVector<void*>;

    explicit TextureManager(ThreadCameraStreamData* context);
    TextureManager(const TextureManager&) = delete;
    TextureManager& operator=(const TextureManager&) = delete;
    // Frees the mutex. The owner calls ReleaseTextures first.
    virtual ~TextureManager();

    // Makes the metaball falloff, wisp, stratus puff, cloud atlas and noise volume textures (again
    // on a second call). Reads "cumulus-texture-name", "stratocumulus-particles-texture-name",
    // "cloud-atlas-texture-name", "metaball-texture-dimension", "cloud-atlas-normal-blend" and
    // "enable-renderer-object-names". False only when the noise volume could not be made; the
    // other textures stay null when their image or their creation fails.
    bool CreateMetaballTextures(RandomNumberGenerator& random);

    // The generated textures (null until made or when they failed). No locking.
    void* GetMetaballTexture() const { return metaballTexture; }
    void* GetWispTexture() const { return wispTexture; }
    void* GetCloudAtlasTexture() const { return cloudAtlasTexture; }
    void* GetMetaballStratusTexture() const { return stratusTexture; }
    void* GetNoiseVolumeTexture() const { return noiseVolumeTexture; }
    // The atlas textures by name in the order they were first asked for (null entries for files
    // that failed). No locking.
    const HandleList& GetAtlasTextures() const { return atlasTextureList; }

    // Lazy file textures: loaded on the first request, a failed file is not tried again. Null on
    // failure or for an index outside its range (then nothing is loaded).
    void* GetMoonTexture(int phase);  // 0 to 29; all 30 load on the first request
    void* GetSunTexture();
    void* GetRadialGlowTexture();
    void* GetCirrusTexture(int index);  // 0 or 1
    void* GetCirrusHiResTexture();
    void* GetCirrocumulusTexture();
    void* GetCirrostratusTexture();
    void* GetRainStreakTexture(int view, int oscillation);  // view 0 to 4, oscillation 0 to 9
    void* GetSleetStreakTexture(int oscillation);           // 0 to 9
    void* GetSnowflakeTexture();
    void* GetVirgaTexture();  // file of "cumulonimbus-rain-texture"; null when the key is absent
    // The luminance-alpha texture of an atlas image file, made on its first request; null for an
    // empty name or a file that failed (which is not tried again).
    void* GetAtlasTexture(const NbString& fileName);

    // Releases every texture and forgets it (file textures may then load again).
    void ReleaseTextures();
    // Releases the atlas textures by name and empties their map and list. No locking of its own.
    void ReleaseAtlasTextures();

private:
    struct FileTexture {
        void* handle = nullptr;
        bool loaded = false;
    };
    class Lock;

    Renderer* GetRenderer() const;
    // Loads the atlas image into a luminance-alpha texture; sets the texture dimension. No locking.
    void* CreateAtlasTexture(const char* fileName);
    void* CreateNoiseVolumeTexture(RandomNumberGenerator& random);
    void* LoadFile(const char* fileName, bool repeatS, bool repeatT);
    void* GetFileTexture(FileTexture& texture, const char* fileName, bool repeatS, bool repeatT);
    void* GetFileTextureList(HandleList& list, int count, int index, const std::function<NbString(int)>& fileName,
                             bool repeat, bool isMoon);
    void ReleaseHandle(void*& handle);
    // The textures CreateMetaballTextures makes (under the caller's lock).
    void ReleaseGeneratedTextures();

    using AtlasMap = std::map<NbString, void*, std::less<NbString>, NimbaraAllocator<std::pair<const NbString, void*>>>;

    ThreadCameraStreamData* context;
    void* metaballTexture = nullptr;
    void* wispTexture = nullptr;
    void* cloudAtlasTexture = nullptr;
    void* stratusTexture = nullptr;
    AtlasMap atlasTextures;
    HandleList atlasTextureList;
    void* noiseVolumeTexture = nullptr;
    // Side of the generated falloff texture in texels: the width of the last image loaded, or
    // "metaball-texture-dimension".
    int textureDimension = 64;
    // Null when it could not be allocated: locking is then skipped.
    Platform::RecursiveMutex* mutex = nullptr;
    HandleList moonTextures;
    HandleList rainTextures;
    HandleList sleetTextures;
    FileTexture sun;
    FileTexture snowflake;
    FileTexture cirrocumulus;
    FileTexture radialGlow;
    FileTexture virga;
    FileTexture cirrostratus;
    HandleList cirrusTextures;
    FileTexture cirrusHiRes;
};

}  // namespace Nimbara
