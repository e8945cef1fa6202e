// CumulusCloudLayer: configuration, the slots it overrides, the per-context luminance texture and
// persistence. Seeding and the making of clouds are in CumulusCloudLayerSeeding.cpp.
#include "clouds/CumulusCloudLayer.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/RandomNumberGenerator.h>
#include <Nimbara/RendererInterface.h>

#include "clouds/CloudDistributor.h"
#include "clouds/CloudDistributorFactory.h"
#include "clouds/CloudGenerator.h"
#include "clouds/CloudGeneratorFactory.h"
#include "clouds/CloudLayerTcsUserData.h"
#include "clouds/CloudStreamFields.h"
#include "clouds/CumulusCloud.h"
#include "core/TextureManager.h"
#include "core/ThreadCameraStreamData.h"
#include "renderer/Renderer.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <istream>
#include <new>
#include <ostream>

namespace Nimbara {

namespace {

// The persisted record is little-endian without padding, written byte by byte so it is the same
// on any host.
void PutBytes(unsigned char*& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        *out++ = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
}

// The bit pattern is copied with memcpy, which keeps the exact value and avoids reading a double
// through an integer pointer. 1.0 has the bits 0x3FF0000000000000 and so goes out as six zero
// bytes, then F0, then 3F. The cursor is taken by reference and ends 8 bytes further on, so
// successive calls lay fields end to end.
void PutDouble(unsigned char*& out, double value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    PutBytes(out, bits, 8);
}

// Works as PutDouble does, in 4 bytes: 1.0f has the bits 0x3F800000 and goes out as 00 00 80 3F.
void PutFloat(unsigned char*& out, float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    PutBytes(out, bits, 4);
}

// The conversion to unsigned keeps the two's complement pattern, so -1 goes out as FF FF FF FF and
// GetInt32 reads it back as -1.
void PutInt32(unsigned char*& out, std::int32_t value)
{
    PutBytes(out, static_cast<std::uint32_t>(value), 4);
}

// Inverse of PutBytes, lowest byte first: 02 01 read as two bytes gives 0x0102. The cursor moves
// past what was read and nothing is bounds-checked, so the caller must have that many bytes left.
std::uint64_t GetBytes(const unsigned char*& in, int bytes)
{
    std::uint64_t value = 0;
    // Each byte is widened to 64 bits before it is shifted; as a plain int, the shifts of 32 and
    // more needed for a double would be undefined.
    for (int i = 0; i < bytes; ++i)
        value |= static_cast<std::uint64_t>(*in++) << (8 * i);
    return value;
}

double GetDouble(const unsigned char*& in)
{
    const std::uint64_t bits = GetBytes(in, 8);
    double value = 0;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

float GetFloat(const unsigned char*& in)
{
    const std::uint32_t bits = static_cast<std::uint32_t>(GetBytes(in, 4));
    float value = 0;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// The bits are copied back with memcpy instead of cast, so values with the top bit set become
// negative numbers without relying on how an out-of-range conversion behaves.
std::int32_t GetInt32(const unsigned char*& in)
{
    const std::uint32_t bits = static_cast<std::uint32_t>(GetBytes(in, 4));
    std::int32_t value = 0;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// Reads prefix + suffix into `value`; an absent key leaves it.
void ReadDouble(const NbString& prefix, const char* suffix, double& value)
{
    Configuration::GetDoubleValue((prefix + suffix).c_str(), value);
}

}  // namespace

// Construction and configuration -----------------------------------------------------------------------

CumulusCloudLayer::CumulusCloudLayer(Atmosphere* atmosphere) : CloudLayer(atmosphere) {}

// The layer owns its generator, distributor and coverage array. Deleting a null pointer does
// nothing, so a layer that was never configured needs no special case here.
CumulusCloudLayer::~CumulusCloudLayer()
{
    delete generator;
    delete distributor;
    delete[] coverageCells;
}

// Can be called again: the fallbacks are set afresh, the old generator and distributor are
// replaced, and nothing is scaled twice. It changes the parameters for clouds made later and does
// not touch existing clouds.
void CumulusCloudLayer::ReadConfiguration(const NbString& prefix)
{
    typePrefix = prefix;

    // Fallbacks of the keys the configuration file is expected to give: the values of a fair
    // weather cumulus (voxel edge in metres, probabilities per growth step, interval in seconds,
    // droplet radius in metres, droplets per cubic centimetre).
    CumulusCloudInit_S& r = cloudParameters;
    // These must be assigned before the reads below, because an absent key leaves its field as it
    // is.
    r.voxelSize = 100;
    r.extinctionProbability = 0.1;
    r.transitionProbability = 0.4;
    r.vaporProbability = 0.2;
    r.initialVaporProbability = 0.6;
    r.initialEvolve = 10;
    r.timeStepInterval = 10;
    r.dropletSize = 0.000005;
    r.waterContent = 0.5;
    r.albedo = 0.9;
    r.dropletsPerCubicCm = 300;
    r.ambientScattering = 0;
    r.ambientScatteringHiRes = 0;
    r.attenuation = 0;
    r.attenuationHiRes = 0;
    r.minimumCloudDistanceScale = 1;
    r.verticalGradient = 0;

    // Lengths are multiplied by the unit scale and amounts per volume are divided by its cube.
    // With a scale of 2, a voxel edge of 100 becomes 200 and a count of 300 droplets becomes 300 /
    // 8 = 37.5.
    const double scale = Atmosphere::unitScale;
    const double scale3 = scale * scale * scale;
    ReadDouble(prefix, "-voxel-dimension", r.voxelSize);
    // Scaling comes after the read, so a configured value and a fallback are both taken as
    // unscaled and treated alike.
    r.voxelSize *= scale;
    ReadDouble(prefix, "-extinction-probability", r.extinctionProbability);
    ReadDouble(prefix, "-transition-probability", r.transitionProbability);
    ReadDouble(prefix, "-vapor-probability", r.vaporProbability);
    ReadDouble(prefix, "-initial-vapor-probability", r.initialVaporProbability);
    int steps = r.initialEvolve;
    Configuration::GetIntValue((prefix + "-initial-evolve").c_str(), steps);
    r.initialEvolve = steps;
    int interval = r.timeStepInterval;
    Configuration::GetIntValue((prefix + "-time-step-interval").c_str(), interval);
    r.timeStepInterval = interval;
    ReadDouble(prefix, "-droplet-size", r.dropletSize);
    r.dropletSize *= scale;
    ReadDouble(prefix, "-water-content", r.waterContent);
    r.waterContent /= scale3;
    ReadDouble(prefix, "-albedo", r.albedo);
    ReadDouble(prefix, "-droplets-per-cubic-cm", r.dropletsPerCubicCm);
    r.dropletsPerCubicCm /= scale3;
    Configuration::GetFloatValue((prefix + "-ambient-scattering").c_str(), r.ambientScattering);
    Configuration::GetFloatValue((prefix + "-ambient-scattering-hi-res").c_str(), r.ambientScatteringHiRes);
    ReadDouble(prefix, "-attenuation", r.attenuation);
    r.attenuation *= scale;
    ReadDouble(prefix, "-attenuation-hi-res", r.attenuationHiRes);
    r.attenuationHiRes *= scale;
    ReadDouble(prefix, "-minimum-cloud-distance-scale", r.minimumCloudDistanceScale);
    ReadDouble(prefix, "-vertical-gradient", r.verticalGradient);

    // The previous objects are deleted first, since the factories hand over new ones that this
    // layer owns. Both are chosen by the same prefix as the keys above.
    delete generator;
    generator = CloudGeneratorFactory::Create(prefix.c_str());
    delete distributor;
    distributor = CloudDistributorFactory::Create(prefix.c_str());

    Configuration::GetBoolValue("use-vrml-cloud-format", useVrmlCloudFormat);
}

// Slots --------------------------------------------------------------------------------------------------

void CumulusCloudLayer::SetCloudAnimationEffects(double maxSpinRate, bool animate, int initialSteps,
                                                 int timeStepInterval)
{
    // The spin rate is taken for every cloud type; the animation settings below apply to the two
    // congestus types alone.
    maximumSpinRate = maxSpinRate;
    const int type = GetCloudType();
    if (type != CUMULUS_CONGESTUS && type != CUMULUS_CONGESTUS_HI_RES)
        return;
    SetCloudAnimation(animate);
    // Zero or a negative number means "keep the current setting" for the step count, and likewise
    // for the interval below.
    if (initialSteps > 0)
        cloudParameters.initialEvolve = initialSteps;
    if (timeStepInterval > 0)
        cloudParameters.timeStepInterval = timeStepInterval;
}

bool CumulusCloudLayer::SupportsAddCloudAt()
{
    return true;
}

// Reports the running figure kept by TrackCloudSize, which RestoreClouds resets and rebuilds; no
// cloud is visited here.
double CumulusCloudLayer::GetMaxHeight()
{
    return tallestCloud;
}

double CumulusCloudLayer::GetMaxWidth()
{
    return widestCloud;
}

bool CumulusCloudLayer::SupportsShadowMaps()
{
    return true;
}

void CumulusCloudLayer::GenerateShadowMaps(bool generate)
{
    generateShadowMaps = generate;
}

// The base class moves the clouds, while the sum of all moves is kept here because BindShadowMap
// needs it for an infinite layer. A move that bypassed this method would leave the shadows behind.
void CumulusCloudLayer::MoveClouds(double dx, double dy, double dz, ThreadCameraStreamData* context)
{
    CloudLayer::MoveClouds(dx, dy, dz, context);
    movedOffset = movedOffset + Vector3(dx, dy, dz);
}

// Returns null when the layer has no texture path or no context with a texture manager. When
// textures are shared, the default context's manager is asked instead of the caller's.
void* CumulusCloudLayer::GetCloudTexture(ThreadCameraStreamData* context)
{
    if (cloudTexturePath.empty())
        return nullptr;
    Atmosphere* atmosphere = GetAtmosphere();
    ThreadCameraStreamData* owner = ResolveContext(context);
    if (atmosphere && atmosphere->GetTexturesAreShared() && atmosphere->GetDefaultThreadCameraStreamData())
        owner = atmosphere->GetDefaultThreadCameraStreamData();
    if (!owner || !owner->GetTextureManager())
        return nullptr;
    return owner->GetTextureManager()->GetAtlasTexture(cloudTexturePath);
}

// Pass 0 prepares the view from the light and later passes set the state for drawing the clouds.
// Each path returns true, even without a context or renderer.
bool CumulusCloudLayer::DrawSetup(int pass, const Vector3* lightPosition, const Color*, ThreadCameraStreamData* context)
{
    // Quick lighting needs no light view, and neither does a call without a light position, so the
    // pass then changes nothing.
    if (pass == 0) {
        if (lightPosition && !CumulusCloud::UseQuickLighting())
            OpenLightView(*lightPosition, ResolveContext(context));
        return true;
    }
    ThreadCameraStreamData* resolved = ResolveContext(context);
    if (!resolved)
        return true;
    Renderer* renderer = resolved->GetRenderer();
    if (!renderer)
        return true;
    // The source colour is added whole and the background is weighted by one minus the source
    // alpha, as premultiplied colours need: an alpha of 0.25 keeps 75 percent of what is behind.
    renderer->EnableBlending(BlendFactor::ONE, BlendFactor::INV_SRC_ALPHA);
    // Depth is tested so that nearer solid objects hide the clouds, but not written, so that
    // overlapping translucent puffs do not cut each other out.
    renderer->EnableDepthReads(true);
    renderer->EnableDepthWrites(false);
    renderer->EnableTexture2D(true);
    renderer->EnableLighting(false);
    return true;
}

// Closes what DrawSetup opened in pass 0; other passes have nothing to undo.
bool CumulusCloudLayer::EndDraw(int pass)
{
    if (pass != 0)
        return true;
    // The shadow texture has to be copied while the light view is still open, hence before
    // CloseLightView. The close itself runs under quick lighting too, where DrawSetup opened no
    // view.
    if (!CumulusCloud::UseQuickLighting())
        CopyShadowTexture();
    CloseLightView();
    return true;
}

// Shadow surfaces ----------------------------------------------------------------------------------------

CumulusCloudLayerTcsUserData* CumulusCloudLayer::GetCumulusTcsUserData(ThreadCameraStreamData* context)
{
    // The record is made on first use and stored in the context under this layer's address, so
    // each layer has its own per context. Null means no context or no memory.
    if (!context)
        return nullptr;
    // The static cast relies on only this record type being stored under this layer's key;
    // BindShadowMap relies on the same rule.
    if (TcsUserData* found = context->GetUserData(this))
        return static_cast<CumulusCloudLayerTcsUserData*>(found);
    auto* record = new (std::nothrow) CumulusCloudLayerTcsUserData(context);
    if (!record)
        return nullptr;
    context->SetUserData(this, record);
    return record;
}

// Makes the luminance texture for one context, replacing any earlier one. Failure is not reported:
// the record is left without a texture, and BindShadowMap then returns false.
void CumulusCloudLayer::SetupSurfaces(ThreadCameraStreamData* context)
{
    // A null context yields a null record, so this check also guards the use of the context below.
    CumulusCloudLayerTcsUserData* record = GetCumulusTcsUserData(context);
    if (!record)
        return;
    Renderer* renderer = context->GetRenderer();
    if (!renderer)
        return;
    int dimension = 512;
    Configuration::GetIntValue("shadow-map-dimension", dimension);
    bool names = false;
    Configuration::GetBoolValue("enable-renderer-object-names", names);
    // The old texture is released and its fields cleared before a new one is requested, so a
    // failed creation cannot leave a released handle in the record.
    if (record->luminanceTexture) {
        renderer->ReleaseTexture(record->luminanceTexture);
        record->luminanceTexture = nullptr;
        record->luminanceTextureSize = 0;
    }
    void* texture = nullptr;
    // A configured dimension of zero or less skips creation and so leaves the layer without a
    // luminance texture.
    if (dimension > 0 &&
        renderer->CreateLuminanceTexture(dimension, dimension, &texture,
                                         names ? "Nimbara::Cumulus Cloud Luminance Texture" : nullptr) &&
        texture) {
        record->luminanceTexture = texture;
        record->luminanceTextureSize = dimension;
    }
}

// Binds the texture to the unit and writes 16 doubles to the matrix, which maps a position to
// shadow coordinates allowing for how far the layer has moved. On false the matrix is untouched.
bool CumulusCloudLayer::BindShadowMap(int textureUnit, double* matrix, ThreadCameraStreamData* context)
{
    ThreadCameraStreamData* resolved = ResolveContext(context);
    if (!resolved || !matrix)
        return false;
    // Looks the record up without creating one: a context that never had its surfaces set up has
    // no shadow to bind.
    auto* record = static_cast<CumulusCloudLayerTcsUserData*>(resolved->GetUserData(this));
    if (!record || !record->luminanceTexture)
        return false;
    if (Renderer* renderer = resolved->GetRenderer())
        renderer->EnableTexture(record->luminanceTexture, textureUnit);

    // The offset takes a present position back to where it lay when the shadow was placed. For a
    // finite layer with a shadow origin at x = 1000 that now stands at east 1200, tx is -200, so a
    // point at 1250 is looked up at 1050. An infinite layer uses the negated sum of its moves
    // instead. Height is not corrected.
    double tx = 0, tz = 0;
    if (GetIsInfinite()) {
        tx = -movedOffset.x;
        tz = -movedOffset.z;
    } else {
        double east = 0, north = 0;
        GetLayerPosition(east, north, resolved);
        tx = shadowOrigin.x - east;
        tz = shadowOrigin.z - north;
    }
    Matrix4 translation;
    translation(0, 3) = tx;
    translation(2, 3) = tz;
    // With the offset in the fourth column, the right-hand factor acts first: positions are
    // shifted back, then projected by the shadow transform.
    const Matrix4 result = shadowTransform * translation;
    std::memcpy(matrix, result.Data(), 16 * sizeof(double));
    return true;
}

// Persistence ----------------------------------------------------------------------------------------------

void CumulusCloudLayer::PackCloudParameters(unsigned char* bytes) const
{
    // The order of these calls is the file format and must match UnpackCloudParameters field for
    // field. Seventeen doubles, two integers and two floats make 136 + 8 + 8 = 152 bytes, which
    // the caller's buffer must hold.
    const CumulusCloudInit_S& r = cloudParameters;
    unsigned char* out = bytes;
    PutDouble(out, r.width);
    PutDouble(out, r.height);
    PutDouble(out, r.depth);
    PutDouble(out, r.vaporProbability);
    PutDouble(out, r.transitionProbability);
    PutDouble(out, r.extinctionProbability);
    PutDouble(out, r.initialVaporProbability);
    PutDouble(out, r.voxelSize);
    PutInt32(out, r.initialEvolve);
    PutInt32(out, r.timeStepInterval);
    PutDouble(out, r.dropletSize);
    PutDouble(out, r.waterContent);
    PutDouble(out, r.albedo);
    PutDouble(out, r.dropletsPerCubicCm);
    PutDouble(out, r.voxelSpinRate);
    PutFloat(out, r.ambientScattering);
    PutFloat(out, r.ambientScatteringHiRes);
    PutDouble(out, r.attenuation);
    PutDouble(out, r.attenuationHiRes);
    PutDouble(out, r.minimumCloudDistanceScale);
    PutDouble(out, r.verticalGradient);
}

void CumulusCloudLayer::UnpackCloudParameters(const unsigned char* bytes)
{
    // Overwrites the live parameters without checking them; RestoreClouds keeps a copy and tests
    // the values afterwards.
    CumulusCloudInit_S& r = cloudParameters;
    const unsigned char* in = bytes;
    r.width = GetDouble(in);
    r.height = GetDouble(in);
    r.depth = GetDouble(in);
    r.vaporProbability = GetDouble(in);
    r.transitionProbability = GetDouble(in);
    r.extinctionProbability = GetDouble(in);
    r.initialVaporProbability = GetDouble(in);
    r.voxelSize = GetDouble(in);
    r.initialEvolve = GetInt32(in);
    r.timeStepInterval = GetInt32(in);
    r.dropletSize = GetDouble(in);
    r.waterContent = GetDouble(in);
    r.albedo = GetDouble(in);
    r.dropletsPerCubicCm = GetDouble(in);
    r.voxelSpinRate = GetDouble(in);
    r.ambientScattering = GetFloat(in);
    r.ambientScatteringHiRes = GetFloat(in);
    r.attenuation = GetDouble(in);
    r.attenuationHiRes = GetDouble(in);
    r.minimumCloudDistanceScale = GetDouble(in);
    r.verticalGradient = GetDouble(in);
}

// Writes the layer data first and then lets the base class write the clouds. RestoreClouds reads a
// 4-byte cloud count straight after the layer data, so the base class output has to begin with it.
bool CumulusCloudLayer::SaveClouds(std::ostream& stream, ThreadCameraStreamData* context)
{
    unsigned char bytes[kLayerDataBytes];
    PackCloudParameters(bytes);
    // After the packed parameters come the shadow flag, the spin rate and the animation flag, 1 +
    // 8 + 1 = 10 bytes, in the order RestoreClouds reads them.
    unsigned char* out = bytes + kInitRecordBytes;
    PutBytes(out, generateShadowMaps ? 1 : 0, 1);
    PutDouble(out, maximumSpinRate);
    PutBytes(out, GetCloudAnimation() ? 1 : 0, 1);
    stream.write(reinterpret_cast<const char*>(bytes), kLayerDataBytes);
    if (!stream)
        return false;
    return CloudLayer::SaveClouds(stream, context);
}

bool CumulusCloudLayer::RestoreClouds(const Atmosphere& atmosphere, std::istream& stream,
                                      ThreadCameraStreamData* context)
{
    ThreadCameraStreamData* resolved = ResolveContext(context);
    if (!resolved)
        return false;

    // Everything is read before the layer changes: the layer data, the count and every cloud. A
    // record cut short or a cloud refused leaves the layer and its clouds as they were; a good
    // record replaces the clouds of the context.
    unsigned char bytes[kLayerDataBytes + 4];
    // The extra 4 bytes are the cloud count, so a stream that ends inside either the layer data or
    // the count is caught by this one check.
    if (!stream.read(reinterpret_cast<char*>(bytes), sizeof(bytes))) {
        std::printf("Nimbara: cumulus layer data cut short; nothing restored\n");
        return false;
    }
    const unsigned char* in = bytes + kInitRecordBytes;
    const bool shadowMaps = GetBytes(in, 1) != 0;
    const double spinRate = GetDouble(in);
    const bool animation = GetBytes(in, 1) != 0;
    const std::int32_t count = GetInt32(in);
    // A count of zero is valid and results in an empty layer.
    if (count < 0) {
        std::printf("Nimbara: cumulus layer record with %d clouds; nothing restored\n", static_cast<int>(count));
        return false;
    }

    // The clouds are made under the restored parameters, which are put back if a cloud fails.
    const CumulusCloudInit_S previousParameters = cloudParameters;
    UnpackCloudParameters(bytes);
    const CumulusCloudInit_S& r = cloudParameters;
    // Checked before any cloud is made, so only the parameters need putting back. The step count
    // and interval are integers and cannot be infinite or undefined.
    if (!CloudStreamFields::AllFinite({r.width,
                                       r.height,
                                       r.depth,
                                       r.vaporProbability,
                                       r.transitionProbability,
                                       r.extinctionProbability,
                                       r.initialVaporProbability,
                                       r.voxelSize,
                                       r.dropletSize,
                                       r.waterContent,
                                       r.albedo,
                                       r.dropletsPerCubicCm,
                                       r.voxelSpinRate,
                                       r.ambientScattering,
                                       r.ambientScatteringHiRes,
                                       r.attenuation,
                                       r.attenuationHiRes,
                                       r.minimumCloudDistanceScale,
                                       r.verticalGradient,
                                       spinRate})) {
        cloudParameters = previousParameters;
        std::printf("Nimbara: cumulus layer data holds a value that is not a finite number; nothing restored\n");
        return false;
    }
    RandomNumberGenerator* random = atmosphere.GetRandomNumberGenerator();
    BillboardBufferProvider* provider = resolved->GetBillboardBufferProvider();
    // Until AddCloud is reached, these clouds belong to this method and are not yet part of the
    // layer.
    NbVector<CumulusCloud*> restored;
    // Undoes everything done so far: frees the finished clouds and puts the parameters back. The
    // cloud in hand is not in the list yet, so the caller must delete it first. Indices in the
    // message start at 0.
    auto refuse = [&](const char* why, std::int32_t index) {
        for (CumulusCloud* cloud : restored)
            delete cloud;
        cloudParameters = previousParameters;
        std::printf("Nimbara: cumulus cloud %d of %d %s; nothing restored\n", static_cast<int>(index),
                    static_cast<int>(count), why);
        return false;
    };
    for (std::int32_t i = 0; i < count; ++i) {
        // A count larger than the clouds that follow ends with the stream.
        if (stream.peek() == std::char_traits<char>::eof())
            return refuse("is missing", i);
        Cloud* made = MakeCloud(resolved);
        // A null result from MakeCloud stays null through the cast, and deleting it is harmless; a
        // cloud of another type is freed before refusing.
        auto* cloud = dynamic_cast<CumulusCloud*>(made);
        if (!cloud) {
            delete made;
            return refuse("could not be made", i);
        }
        // Each record must be consumed exactly, because the next cloud is read from where this one
        // ends.
        if (!cloud->Unserialize(stream, resolved, random, provider)) {
            delete cloud;
            return refuse("was refused", i);
        }
        restored.push_back(cloud);
    }

    // No step from here on makes the restore fail, so the layer's own state can now be replaced.
    generateShadowMaps = shadowMaps;
    maximumSpinRate = spinRate;
    SetCloudAnimation(animation);
    // The old clouds have to go before the loop adds the new ones, or the restored clouds would be
    // cleared with them.
    ClearClouds(resolved);
    SetupSurfaces(resolved);
    // The maxima start again from zero, so that the sizes of removed clouds do not linger in
    // GetMaxHeight and GetMaxWidth.
    tallestCloud = widestCloud = 0;
    for (CumulusCloud* cloud : restored) {
        cloud->CreateImposter(resolved);
        AddCloud(cloud, resolved);
        TrackCloudSize(cloud);
        cloud->CloudPlaced(atmosphere, resolved);
    }
    return true;
}

}  // namespace Nimbara
