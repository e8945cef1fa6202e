/*
 * Turns images, formulas and random numbers into texels and uploads them through the context's
 * Renderer, keeping the returned handles until they are released. Generated textures pass through
 * a texel array built here or by the TGALoader conversions, while file textures go by name
 * straight to the renderer. The getters load on first request and remember failures as null
 * handles, so an empty list or a cleared loaded flag is what means "not tried yet". Public getters
 * take the recursive mutex and call each other while holding it; the private helpers mostly rely
 * on the caller's lock. ReleaseTextures must run while the context's renderer still exists.
 */
#include "TextureManager.h"

#include <Nimbara/Configuration.h>

#include "TGALoader.h"
#include "ThreadCameraStreamData.h"
#include "renderer/Renderer.h"

#include <cmath>
#include <iostream>
#include <new>
#include <string>

namespace Nimbara {

namespace {

constexpr int kMoonPhases = 30;
constexpr int kRainViews = 5;
// Must equal the factor 10 in StreakTextureIndex: GetRainStreakTexture splits list positions back
// into view and oscillation with this constant.
constexpr int kStreakOscillations = 10;
// GetCirrusTexture fills its list with one written-out load per entry, so a larger count needs
// further loads there.
constexpr int kCirrusTextures = 2;
// Largest falloff side accepted from the configuration or an image: 16384^2 texels of two bytes
// are 512 MiB, already far more than a soft sprite needs.
constexpr int kLargestFalloffSide = 16384;

NbString Text(const std::string& text)
{
    return NbString(text.c_str());
}

// The fallback stands in when the lookup yields a null pointer; an empty configured string is kept
// as it is. Returning a copy frees the caller from depending on the configuration's own storage.
NbString TextValue(const char* key, const char* fallback)
{
    const char* value = fallback;
    Configuration::GetStringValue(key, value);
    return NbString(value ? value : fallback);
}

}  // namespace

// Phases count from 0 but the files from 1: phase 14 gives "moonday15.tga", or
// "moonday15-rgba.tga" with alpha blending.
NbString MoonTextureFileName(int phase, bool alphaBlend)
{
    return Text("moonday" + std::to_string(phase + 1) + (alphaBlend ? "-rgba" : "") + ".tga");
}

// The view index becomes an angle-like number in steps of 20: view 3, oscillation 7 gives
// "rain/cv60_osc7.TGA".
NbString RainStreakFileName(int view, int oscillation)
{
    return Text("rain/cv" + std::to_string(20 * view) + "_osc" + std::to_string(oscillation) + ".TGA");
}

NbString SleetStreakFileName(int oscillation)
{
    return Text("sleet/cv0_osc" + std::to_string(oscillation) + ".TGA");
}

// The centre lies on texel (n/2, n/2) for even n, so the pattern reaches zero at row 0 and column
// 0 but not at the last ones. With n = 4, c is 2: texel (2, 2) has r = 0 and value 255, (2, 3) has
// r = 0.5, field 0.5 and value 127, (2, 0) has r = 1 and value 0.
void MakeFalloffTexels(int n, NbVector<unsigned char>& texels)
{
    texels.clear();
    if (n <= 0)
        return;
    // The factors are widened before multiplying because n has no upper limit here; as int, a side
    // of 32768 would already overflow.
    texels.resize(static_cast<size_t>(n) * static_cast<size_t>(n) * 2);
    const double c = n / 2.0;
    size_t k = 0;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const double r = std::sqrt((c - j) * (c - j) + (c - i) * (c - i)) / c;
            int value = 0;
            if (r <= 1.0) {
                const double q = r * r;
                const double field = 1.0 - 22.0 / 9.0 * q + 17.0 / 9.0 * q * q - 4.0 / 9.0 * q * q * q;
                // The field is 0 at r = 1; rounding may leave it a hair below.
                value = static_cast<int>(field * 255.0);
                value = value < 0 ? 0 : (value > 255 ? 255 : value);
            }
            texels[k++] = static_cast<unsigned char>(value);
            texels[k++] = static_cast<unsigned char>(value);
        }
    }
}

void MakeNoiseVolumeTexels(RandomNumberGenerator& random, NbVector<unsigned char>& texels)
{
    constexpr int n = kNoiseVolumeSize;
    const size_t cells = static_cast<size_t>(n) * n * n;
    // The whole grid is drawn before any averaging, so neighbours contribute their raw values and
    // not already smoothed ones. This takes 32 x 32 x 32 x 3 = 98304 numbers from the generator.
    NbVector<double> values(cells * 3);
    for (size_t v = 0; v < values.size(); ++v)
        values[v] = random.UniformRandomDouble();

    texels.assign(cells * 3, 0);
    // Row-major position of a cell, to be multiplied by 3 for its first component: cell (1, 2, 3)
    // is (32 + 2) x 32 + 3 = 1091, so its values start at 3273.
    auto cell = [](int a, int b, int c) { return (static_cast<size_t>(a) * n + b) * n + c; };
    for (int a = 0; a < n; ++a) {
        for (int b = 0; b < n; ++b) {
            for (int c = 0; c < n; ++c) {
                double sum[3] = {0, 0, 0};
                int count = 0;
                for (int da = -1; da <= 1; ++da) {
                    for (int db = -1; db <= 1; ++db) {
                        for (int dc = -1; dc <= 1; ++dc) {
                            const int x = a + da, y = b + db, z = c + dc;
                            // Neighbours outside the grid are left out, not wrapped round: a
                            // corner cell averages 8 cells, an edge cell 12, a face cell 18 and an
                            // inner cell 27.
                            if (x < 0 || y < 0 || z < 0 || x >= n || y >= n || z >= n)
                                continue;
                            const size_t at = cell(x, y, z) * 3;
                            sum[0] += values[at];
                            sum[1] += values[at + 1];
                            sum[2] += values[at + 2];
                            ++count;
                        }
                    }
                }
                // Dividing by the cells really summed keeps the borders from turning darker than
                // the inside. The count is at least 1, since the cell itself is in the grid.
                const double scale = 1.0 / count;
                const size_t out = cell(a, b, c) * 3;
                for (int component = 0; component < 3; ++component)
                    texels[out + component] =
                        static_cast<unsigned char>(static_cast<int>(sum[component] * scale * 255.0));
            }
        }
    }
}

// Holds the manager's mutex for a scope; does nothing without a mutex.
class TextureManager::Lock
{
public:
    // Keeps the pointer so that the destructor unlocks the same mutex; a null one skips both
    // steps.
    explicit Lock(Platform::RecursiveMutex* held) : mutex(held)
    {
        if (mutex)
            mutex->lock();
    }
    // A copy would unlock the mutex a second time.
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    ~Lock()
    {
        if (mutex)
            mutex->unlock();
    }

private:
    Platform::RecursiveMutex* mutex;
};

// The context creates its manager inside its own constructor, so the pointer is merely stored here
// and not used until later calls.
TextureManager::TextureManager(ThreadCameraStreamData* owner)
    : context(owner), mutex(new (std::nothrow) Platform::RecursiveMutex())
{
}

// Handles still held are not released here. The context's destructor calls ReleaseTextures just
// before deleting the manager, while its renderer is still alive.
TextureManager::~TextureManager()
{
    delete mutex;
}

// May create the renderer, since the context makes it on first request. Null means there is no
// context or the renderer could not be allocated, so callers test the result.
Renderer* TextureManager::GetRenderer() const
{
    return context ? context->GetRenderer() : nullptr;
}

// Asks for the renderer with GetRendererIfCreated, as GetRenderer would make one merely to release
// a texture. The caller's slot becomes null in every case, so releasing it again does nothing.
void TextureManager::ReleaseHandle(void*& handle)
{
    if (handle) {
        if (Renderer* renderer = context ? context->GetRendererIfCreated() : nullptr)
            renderer->ReleaseTexture(handle);
    }
    handle = nullptr;
}

// Generated textures ----------------------------------------------------------------------------------------

void* TextureManager::CreateAtlasTexture(const char* fileName)
{
    TGALoader image;
    if (!image.Load(fileName, nullptr))
        return nullptr;
    // Set as soon as the image has loaded, even if conversion or upload then fails.
    // CreateMetaballTextures reads it afterwards as the falloff side; later GetAtlasTexture calls
    // change it too.
    textureDimension = image.GetWidth();
    bool normalBlend = false;
    Configuration::GetBoolValue("cloud-atlas-normal-blend", normalBlend);
    NbVector<unsigned char> texels;
    Renderer* renderer = GetRenderer();
    if (!ConvertAtlasImage(image, normalBlend, texels) || !renderer)
        return nullptr;
    void* handle = nullptr;
    // The width serves as both sides because the converted texels form a square: a 256 x 128 image
    // becomes 256 x 256 texels, the lower half being (0, 0).
    const int width = image.GetWidth();
    if (!renderer->LoadTexture(texels.data(), width, width, &handle, false, false,
                               RendererObjectName("Nimbara::Metaball Atlas Texture")))
        return nullptr;
    return handle;
}

// The texels are made before the renderer is checked, so the generator advances by the same number
// of draws whether or not the upload succeeds.
void* TextureManager::CreateNoiseVolumeTexture(RandomNumberGenerator& random)
{
    NbVector<unsigned char> texels;
    MakeNoiseVolumeTexels(random, texels);
    Renderer* renderer = GetRenderer();
    void* handle = nullptr;
    if (!renderer || !renderer->Load3DTextureRGB(
                         texels.data(), kNoiseVolumeSize, kNoiseVolumeSize, kNoiseVolumeSize, &handle, true, true, true,
                         RendererObjectName("Nimbara::Stratocumulus Cloud Layer Noise Volume Texture")))
        return nullptr;
    return handle;
}

// The order of steps decides the falloff side: it starts at 64, then takes the width of the wisp,
// puff and atlas images in turn as they load, and finally the configured value. With a 128 wide
// wisp, a 256 wide puff, no atlas and no configured value, the falloff is 256 x 256. Moving the
// falloff step earlier would change its size.
bool TextureManager::CreateMetaballTextures(RandomNumberGenerator& random)
{
    Lock lock(mutex);
    // A second call makes the set again; the textures of the first are released rather than lost.
    ReleaseGeneratedTextures();

    Renderer* renderer = GetRenderer();
    textureDimension = 64;
    TGALoader image;
    NbVector<unsigned char> texels;

    bool wispCreated = false;
    const NbString wispName = TextValue("cumulus-texture-name", "wispy-metaball.tga");
    if (image.Load(wispName.c_str(), nullptr)) {
        textureDimension = image.GetWidth();
        if (renderer && ConvertWispImage(image, texels)) {
            wispCreated = renderer->LoadTexture(texels.data(), image.GetWidth(), image.GetWidth(), &wispTexture, false,
                                                false, RendererObjectName("Nimbara::Metaball Wisp Texture"));
            // Whatever a failed upload left in the slot is dropped, so that it is neither handed
            // out nor released later.
            if (!wispCreated)
                wispTexture = nullptr;
        }
    }

    const NbString puffName = TextValue("stratocumulus-particles-texture-name", "puff-alpha.tga");
    if (image.Load(puffName.c_str(), nullptr)) {
        textureDimension = image.GetWidth();
        // The puff is uploaded only after a successful wisp upload, yet its width has already
        // replaced the falloff side above.
        if (wispCreated && renderer && ConvertStratusPuffImage(image, texels)) {
            if (!renderer->LoadTexture(texels.data(), image.GetWidth(), image.GetWidth(), &stratusTexture, false, false,
                                       RendererObjectName("Nimbara::Metaball Stratus Texture")))
                stratusTexture = nullptr;
        }
    }

    const NbString atlasName = TextValue("cloud-atlas-texture-name", "CloudAtlas.tga");
    // This texture is not entered in the map by name, so GetAtlasTexture with the same file name
    // makes a separate one with its own release.
    cloudAtlasTexture = CreateAtlasTexture(atlasName.c_str());

    Configuration::GetIntValue("metaball-texture-dimension", textureDimension);
    // The side may come from an image header and so be 0 or up to 65535, hence the check at both
    // ends. The else branch tests the range again so that a missing renderer with a valid side
    // prints no message.
    if (renderer && textureDimension > 0 && textureDimension <= kLargestFalloffSide) {
        MakeFalloffTexels(textureDimension, texels);
        if (!renderer->LoadTexture(texels.data(), textureDimension, textureDimension, &metaballTexture, false, false,
                                   RendererObjectName("Nimbara::Metaball Texture")))
            metaballTexture = nullptr;
    } else if (textureDimension <= 0 || textureDimension > kLargestFalloffSide) {
        std::cerr << "metaball-texture-dimension out of range (1 to " << kLargestFalloffSide
                  << "): " << textureDimension << std::endl;
    }

    noiseVolumeTexture = CreateNoiseVolumeTexture(random);
    return noiseVolumeTexture != nullptr;
}

// File textures ---------------------------------------------------------------------------------------------

void* TextureManager::LoadFile(const char* fileName, bool repeatS, bool repeatT)
{
    // Takes no lock; its callers hold it.
    Renderer* renderer = GetRenderer();
    void* handle = nullptr;
    if (!renderer || !renderer->LoadTextureFromFile(fileName, &handle, repeatS, repeatT, fileName))
        return nullptr;
    return handle;
}

// The flag is separate from the handle so that null can mean a failed load. The name and repeat
// settings count on the loading request alone; later calls get the stored handle whatever they
// pass.
void* TextureManager::GetFileTexture(FileTexture& texture, const char* fileName, bool repeatS, bool repeatT)
{
    Lock lock(mutex);
    if (!texture.loaded) {
        texture.handle = LoadFile(fileName, repeatS, repeatT);
        texture.loaded = true;
    }
    return texture.handle;
}

void* TextureManager::GetFileTextureList(HandleList& list, int count, int index,
                                         const std::function<NbString(int)>& fileName, bool repeat, bool isMoon)
{
    // Checked before the list is touched, so a bad index does not trigger loading the group.
    if (index < 0 || index >= count)
        return nullptr;
    Lock lock(mutex);
    // An empty list marks a group not yet loaded. After loading it has `count` entries, null for
    // failed files, and is not empty even if all of them failed.
    if (list.empty()) {
        list.assign(static_cast<size_t>(count), nullptr);
        for (int k = 0; k < count; ++k) {
            const NbString name = fileName(k);
            list[static_cast<size_t>(k)] = LoadFile(name.c_str(), repeat, repeat);
            if (isMoon && !list[static_cast<size_t>(k)])
                std::cerr << "Error loading moon texture: " << name.c_str();
        }
    }
    return list[static_cast<size_t>(index)];
}

void* TextureManager::GetMoonTexture(int phase)
{
    if (phase < 0 || phase >= kMoonPhases)
        return nullptr;
    // Held across the emptiness test and the load, so no other thread can fill the list in
    // between. GetFileTextureList locks again, which needs the mutex to be recursive.
    Lock lock(mutex);
    bool alphaBlend = false;
    // The setting matters only for building names; once the list is filled, the name function is
    // not called and the false is unused.
    if (moonTextures.empty())
        Configuration::GetBoolValue("sun-moon-alpha-blend", alphaBlend);
    return GetFileTextureList(
        moonTextures, kMoonPhases, phase, [alphaBlend](int k) { return MoonTextureFileName(k, alphaBlend); }, false,
        true);
}

void* TextureManager::GetSunTexture()
{
    Lock lock(mutex);
    bool alphaBlend = false;
    // Read on each call but effective only on the one that loads; a changed setting shows after
    // ReleaseTextures.
    Configuration::GetBoolValue("sun-moon-alpha-blend", alphaBlend);
    return GetFileTexture(sun, alphaBlend ? "sun-RGBA.tga" : "sun.tga", false, false);
}

void* TextureManager::GetRadialGlowTexture()
{
    Lock lock(mutex);
    bool alphaBlend = false;
    Configuration::GetBoolValue("sun-moon-alpha-blend", alphaBlend);
    return GetFileTexture(radialGlow, alphaBlend ? "radial-glow-RGBA.tga" : "radial-glow.tga", false, false);
}

void* TextureManager::GetCirrusTexture(int index)
{
    // Repeat in S, clamp in T.
    if (index < 0 || index >= kCirrusTextures)
        return nullptr;
    Lock lock(mutex);
    // Loaded by hand because GetFileTextureList applies one repeat setting to both directions.
    if (cirrusTextures.empty()) {
        cirrusTextures.assign(kCirrusTextures, nullptr);
        cirrusTextures[0] = LoadFile("cirrus.tga", true, false);
        cirrusTextures[1] = LoadFile("cirrus2.tga", true, false);
    }
    return cirrusTextures[static_cast<size_t>(index)];
}

void* TextureManager::GetCirrusHiResTexture()
{
    return GetFileTexture(cirrusHiRes, "cirrus-hires.tga", true, false);
}

void* TextureManager::GetCirrocumulusTexture()
{
    // Repeats both ways: the cirrocumulus sheet tiles its texture (its cloudlets keep their size).
    return GetFileTexture(cirrocumulus, "cirrocumulus.tga", true, true);
}

void* TextureManager::GetCirrostratusTexture()
{
    return GetFileTexture(cirrostratus, "cirrostratus.tga", true, false);
}

void* TextureManager::GetRainStreakTexture(int view, int oscillation)
{
    // Both parts are checked before they are combined: view 0 with oscillation 12 would give index
    // 12, which is within the 50 entries but belongs to view 1, oscillation 2.
    if (view < 0 || view >= kRainViews || oscillation < 0 || oscillation >= kStreakOscillations)
        return nullptr;
    return GetFileTextureList(
        rainTextures, kRainViews * kStreakOscillations, StreakTextureIndex(view, oscillation),
        [](int k) { return RainStreakFileName(k / kStreakOscillations, k % kStreakOscillations); }, true, false);
}

void* TextureManager::GetSleetStreakTexture(int oscillation)
{
    // The range check is left to GetFileTextureList.
    return GetFileTextureList(sleetTextures, kStreakOscillations, oscillation, SleetStreakFileName, true, false);
}

void* TextureManager::GetSnowflakeTexture()
{
    return GetFileTexture(snowflake, "snow/Snowflake.TGA", false, false);
}

void* TextureManager::GetVirgaTexture()
{
    Lock lock(mutex);
    if (!virga.loaded) {
        const char* fileName = nullptr;
        if (Configuration::GetStringValue("cumulonimbus-rain-texture", fileName) && fileName && *fileName) {
            const NbString name(fileName);
            return GetFileTexture(virga, name.c_str(), true, false);
        }
        // A missing or empty name also counts as tried, so a key set later is not noticed until
        // ReleaseTextures.
        virga.loaded = true;
    }
    return virga.handle;
}

void* TextureManager::GetAtlasTexture(const NbString& fileName)
{
    if (fileName.empty())
        return nullptr;
    Lock lock(mutex);
    auto found = atlasTextures.find(fileName);
    if (found != atlasTextures.end())
        return found->second;
    void* handle = CreateAtlasTexture(fileName.c_str());
    // A null handle is stored as well, which is how a failed file is found next time instead of
    // being loaded again. The list receives the same handle to keep the request order, which the
    // map sorted by name loses.
    atlasTextures[fileName] = handle;
    atlasTextureList.push_back(handle);
    return handle;
}

// Release ---------------------------------------------------------------------------------------------------

void TextureManager::ReleaseAtlasTextures()
{
    // Released through the map alone: the list holds copies of the same handles, and going through
    // it too would release them twice.
    for (auto& entry : atlasTextures)
        ReleaseHandle(entry.second);
    atlasTextures.clear();
    atlasTextureList.clear();
}

void TextureManager::ReleaseGeneratedTextures()
{
    ReleaseHandle(wispTexture);
    ReleaseHandle(cloudAtlasTexture);
    ReleaseHandle(metaballTexture);
    ReleaseHandle(noiseVolumeTexture);
    ReleaseHandle(stratusTexture);
}

// Handles given out earlier must not be used after this call; the getters load anew on their next
// request.
void TextureManager::ReleaseTextures()
{
    Lock lock(mutex);
    ReleaseGeneratedTextures();
    ReleaseAtlasTextures();
    // A new list or file texture member has to be added to these two loops, or its textures stay
    // unreleased.
    for (HandleList* list : {&moonTextures, &rainTextures, &sleetTextures, &cirrusTextures}) {
        for (void*& handle : *list)
            ReleaseHandle(handle);
        // Without this the list would keep its null entries, count as loaded and return null from
        // then on.
        list->clear();
    }
    for (FileTexture* texture : {&sun, &snowflake, &cirrocumulus, &radialGlow, &virga, &cirrostratus, &cirrusHiRes}) {
        ReleaseHandle(texture->handle);
        texture->loaded = false;
    }
}

}  // namespace Nimbara
