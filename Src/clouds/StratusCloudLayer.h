// A stratus layer: one flat, textured deck of cloud (StratusCloud) per context that covers the
// whole layer rectangle, or, for an infinite layer, a large deck that follows the camera. The layer
// makes the deck's texture frames once from the greyscale image "stratus.tga", overcasts the sky
// under a dense infinite deck, fogs the view inside and just under the deck (the ragged scud below
// its base and above its top) and answers precipitation and inside-cloud queries with the deck's
// slab.
#pragma once

#include <Nimbara/Allocator.h>
#include <Nimbara/CloudLayer.h>

namespace Nimbara {

class StratusCloud;

// The deck's texture frames: one for an infinite layer, nine for a finite one (0 centre, 1 near-x
// edge, 2 far-x edge, 3 near-z edge, 4 far-z edge, 5 near-x near-z corner, 6 near-x far-z,
// 7 far-x near-z, 8 far-x far-z; "near" is the side of the image's first column or row).
class StratusTextureData : public MemObject
{
public:
    struct Frame {
        // width x height bytes, row-major (index = row x width + column): 0 clear .. 255 solid.
        NbVector<unsigned char> density;
        // width x height x 2 bytes: coverage and optical depth channels, interleaved.
        NbVector<unsigned char> texels;
        // 1 when the frame repeats along x (columns) or z (rows), 0 when it fades on that axis.
        int repeatX = 1;
        int repeatZ = 1;
    };

    // How the frames are shaped. Thicknesses in world units.
    struct Settings {
        bool infinite = false;
        double density = 1;              // layer density, at most 1
        double edgeU = 0, edgeV = 0;     // texture-space extents of the edge strips, 0 .. 1
        double coverageExponent = 0.6;   // coverage = density ^ exponent
        double edgeFalloff = 4;          // exponent of the edge fade
        double bulgyExponent = 0.6;      // exponent applied to both texel channels
        double scudThickness = 0;        // ragged layer under the base
        double maxOpticalThickness = 1;  // thickness of full opacity in the second channel
        double thickness = 0;            // layer thickness
    };

    // Builds the frames from a width x height image of one byte per pixel. Null when the image is
    // missing, a size is not positive, the pixel count overflows, or memory runs out.
    static StratusTextureData* Build(const unsigned char* image, int width, int height, const Settings& settings);

    int GetFrameCount() const { return static_cast<int>(frames.size()); }
    int GetWidth() const { return width; }
    int GetHeight() const { return height; }
    // Null for an index out of range.
    const Frame* GetFrame(int index) const;

private:
    NbVector<Frame> frames;
    int width = 0;
    int height = 0;
};

class StratusCloudLayer : public CloudLayer
{
public:
    // Reads "stratus-cloud-bulgy-exponent"; sets the layer alpha to 0.95.
    explicit StratusCloudLayer(Atmosphere* atmosphere);
    // Deletes the texture data.
    ~StratusCloudLayer() override;

    void ClearClouds(ThreadCameraStreamData* context) override;
    bool HasPrecipitationAtPosition(double x, double y, double z, ThreadCameraStreamData* context = nullptr) override;
    bool IsInsideCloud(double x, double y, double z, ThreadCameraStreamData* context = nullptr,
                       double* depth = nullptr) override;
    // Replaces the context's deck with a new one over the layer (false before the atmosphere is
    // initialised).
    bool SeedClouds(const Atmosphere& atmosphere, ThreadCameraStreamData* context = nullptr) override;
    void WrapClouds(bool geocentric, Camera* camera, CloudLayerTcsUserData* record) override;
    void ProcessAtmosphericEffects(Sky* sky, Atmosphere* atmosphere, Camera* camera,
                                   ThreadCameraStreamData* context) override;
    double ComputeWrapFade(Cloud* cloud, const Vector3& centre, bool enable, CloudLayerTcsUserData* record) override;
    void* GetShader(ThreadCameraStreamData* context) override;
    void ReloadShaders(ThreadCameraStreamData* context) override;
    void UpdateOvercast(Sky* sky, Camera* camera, ThreadCameraStreamData* context) override;
    void ComputeBounds(Vector3 corners[8], Camera* camera, ThreadCameraStreamData* context) override;
    bool DrawSetup(int pass, const Vector3* lightPosition, const Color* lightColor,
                   ThreadCameraStreamData* context) override;
    bool EndDraw(int pass) override;
    // Reads an int32 cloud count; a count of 1 reseeds the deck from the layer settings.
    bool RestoreClouds(const Atmosphere& atmosphere, std::istream& stream, ThreadCameraStreamData* context) override;
    void AdjustForCurvature(bool geocentric, Atmosphere* atmosphere, Camera* camera,
                            CloudLayerTcsUserData* record) override;

    // Slot 65: builds the texture data once (later calls return it unchanged) from the image of
    // the atmosphere's default context. `density` is the deck density (at most 1), `edgeU` and
    // `edgeV` the texture-space extents of its edge strips. Null without the image.
    virtual StratusTextureData* CreateTextureData(double density, double edgeU, double edgeV);
    // Slot 66: the data built so far (null before).
    virtual StratusTextureData* GetTextureData();

    // The deck of the last seeding, null before and after ClearClouds of its context.
    StratusCloud* GetDeck() const { return deck; }
    double GetBulgyExponent() const { return bulgyExponent; }

private:
    // Whether the local point lies within the rectangle (always for an infinite layer).
    bool InsideRectangle(const Vector3& local, const CloudLayerTcsUserData* record) const;

    StratusCloud* deck = nullptr;
    ThreadCameraStreamData* deckContext = nullptr;
    StratusTextureData* textureData = nullptr;
    double bulgyExponent = 0.6;
};

}  // namespace Nimbara
