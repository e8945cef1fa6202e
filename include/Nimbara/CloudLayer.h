// The base of every cloud layer: a rectangular slab of sky at a base altitude whose clouds drift
// with the wind. A host never constructs a layer class itself; it asks the layer factory for a
// layer of one of the CloudTypes (after Atmosphere::Initialize has loaded the configuration),
// configures and seeds it, and hands it to the conditions, which own it from then on:
//
//     Nimbara::CloudLayer* layer = Nimbara::CloudLayerFactory::Create(Nimbara::CUMULUS_CONGESTUS, atmosphere);
//     layer->SetBaseAltitude(1500, false, nullptr);      // world units above sea level
//     layer->SetBaseWidth(50000);  layer->SetBaseLength(50000);  layer->SetThickness(500);
//     layer->SetDensity(0.4);
//     layer->SeedClouds(*atmosphere, nullptr);            // the default context's clouds
//     int handle = atmosphere->GetConditions()->AddCloudLayer(layer);
//
// Each frame the library updates, culls, fades, shades, sorts and draws every layer through the
// virtual operations below, which are declared in the order of the layer's virtual table that
// every layer type shares.
//
// Frames and units: every length and position is in world units (metres times
// Atmosphere::unitScale), altitudes above sea level. A layer works in the library's local frame
// (Atmosphere.h, World axes): x east, y up, z south; the library's own names call the local z axis
// the layer's "north" axis (SetLayerPosition's `north`, the base length), but it points the way
// the sky's south lies. With the default up and right vectors local z is world +z in a
// right-handed world and world -z in a left-handed one; local x is world +x in both. So
// SetLayerPosition(0, 12000) puts the layer's centre 12000 units south of the origin, at world
// z = +12000 (right-handed) or z = -12000 (left-handed). A finite layer keeps, per context, a
// snapshot of the camera's basis taken when its position was set, so it stays fixed on a round
// earth while the camera moves; an infinite layer follows the camera and always uses the camera's
// current basis. World = local (row vector) times the basis.
//
// Contexts: the layer-wide settings (sizes, density, flags) are shared by every context; the
// position, base altitude, fade, enabled state and clouds are kept per context in a
// CloudLayerTcsUserData record. A null ThreadCameraStreamData* selects the atmosphere's default
// context in the operations a host calls; the operations the frame calls receive a resolved one.
//
// What it does not do: draw anything itself (its concrete types do), or lock: the per-frame
// operations run under the Atmosphere mutex, and the host configures layers while no frame is
// drawn.
#pragma once

#include <Nimbara/Allocator.h>
#include <Nimbara/Color.h>
#include <Nimbara/Matrix3.h>
#include <Nimbara/Matrix4.h>
#include <Nimbara/Vector3.h>

#include <iosfwd>
#include <unordered_map>

namespace Nimbara {

class Atmosphere;
class Camera;
class CameraPosition;
class Cloud;
class CloudLayerCullSet;
class CloudLayerTcsUserData;
class Sky;
class ThreadCameraStreamData;

// The cloud layer types; the values are part of the public interface (hosts pass them as plain
// integers, so any int converts to the type and the factory refuses those out of range).
enum CloudTypes : int {
    CIRROCUMULUS = 0,
    CIRROSTRATUS = 1,
    CIRRUS = 2,
    STRATUS = 3,
    CUMULUS_MEDIOCRIS = 4,
    CUMULUS_CONGESTUS = 5,
    CUMULUS_CONGESTUS_HI_RES = 6,
    CUMULONIMBUS = 7,
    STRATOCUMULUS = 8,
    STRATOCUMULUS_PARTICLE = 9,
    TOWERING_CUMULUS = 10,
    SANDSTORM = 11,
    NUM_CLOUD_TYPES = 12
};

// The smooth Hermite step shared by the cloud and sky code: t = (x - edge0) / (edge1 - edge0)
// limited to 0 .. 1, result t² (3 - 2t); 0 at or below edge0, 1 at or above edge1.
double SmoothStep(double edge0, double edge1, double x);

// Told of every lightning strike of the layers it is registered with
// (CloudLayer::AddLightningListener). The host derives from it and keeps ownership; a layer keeps
// only the pointer and never deletes its listeners. So a host removes a listener from every layer
// it was added to (CloudLayer::RemoveLightningListener) before deleting it, or keeps it alive for
// as long as those layers live: a strike on a layer still holding a deleted listener would call
// into freed memory.
class LightningListener
{
public:
    virtual ~LightningListener() = default;
    // World position of the strike, world units.
    virtual void LightningStruck(double x, double y, double z) = 0;
};

class CloudLayer : public MemObject
{
public:
    // Per precipitation type (1 rain, 2 dry snow, 3 wet snow, 4 sleet).
    struct PrecipitationClip {
        double nearClip = 0;  // world units
        double farClip = 0;   // world units
        bool userClip = false;
    };
    using PrecipitationTable = std::unordered_map<int, double, std::hash<int>, std::equal_to<int>,
                                                  NimbaraAllocator<std::pair<const int, double>>>;
    using PrecipitationClipTable = std::unordered_map<int, PrecipitationClip, std::hash<int>, std::equal_to<int>,
                                                      NimbaraAllocator<std::pair<const int, PrecipitationClip>>>;
    using CloudList = NbVector<Cloud*>;

    // `atmosphere` is the atmosphere the layer draws in; not owned; may be null for a layer that
    // is never drawn. Reads "enable-cloud-layer-culling", "earth-radius-meters-equatorial",
    // "earth-radius-meters-polar", "cloud-edge-fade-threshold", "geocentric-z-is-up" and
    // "cloud-relight-budget".
    explicit CloudLayer(Atmosphere* atmosphere);
    // Slot 0: releases the layer-wide members only; the conditions clear the clouds and the
    // per-context records first.
    virtual ~CloudLayer();
    CloudLayer(const CloudLayer&) = delete;
    CloudLayer& operator=(const CloudLayer&) = delete;

    // Virtual operations, in slot order ------------------------------------------------------------

    // 1: deletes every cloud of the context and empties its list.
    virtual void ClearClouds(ThreadCameraStreamData* context);
    // 2: enables or disables the layer, fading over fadeMilliseconds (0 switches at once). Only
    // `enabled && fadeIn` fades in; every other combination with a fade time fades out, and the
    // layer stays enabled in the context until the fade ends.
    virtual void SetEnabled(bool enabled, unsigned long fadeMilliseconds, ThreadCameraStreamData* context = nullptr,
                            bool fadeIn = true);
    // 3, 4: extent along local x (width, east-west) and local z (length, the layer's north axis,
    // which runs north-south), world units; 2000 at construction.
    virtual void SetBaseWidth(double width);
    virtual void SetBaseLength(double length);
    // 5: altitude of the bottom of the layer in the context, world units above sea level; 1000
    // until set. With moveClouds the clouds follow the change. Without any context (a layer of an
    // atmosphere that has none yet) the altitude becomes the starting altitude of the contexts the
    // layer is used in later.
    virtual void SetBaseAltitude(double altitude, bool moveClouds, ThreadCameraStreamData* context);
    // 6: vertical extent, world units; 700 at construction.
    virtual void SetThickness(double thickness);
    // 7: sky coverage 0 .. 1 (stored as given); 0.5 at construction.
    virtual void SetDensity(double density);
    // 8: centre of the layer in the context's local frame, world units: `east` moves it along
    // local x (east; world +x with the default vectors), `north` along local z, the layer's north
    // axis, which points south (world +z right-handed, world -z left-handed with the default
    // vectors; see Frames above). The altitude is SetBaseAltitude's. Snapshots the camera's basis
    // for the layer and re-places every cloud at its local offset.
    virtual void SetLayerPosition(double east, double north, ThreadCameraStreamData* context = nullptr);
    // 9: an infinite layer is centred on the camera and its clouds wrap around it.
    virtual void SetIsInfinite(bool infinite);
    // 10: the growth animation of the cumulus types; nothing here.
    virtual void SetCloudAnimationEffects(double timeStep, bool enabled, int initialSteps, int seed);
    // 11: clouds leaving the layer rectangle re-enter at the opposite side.
    virtual void SetWrapping(bool wrapping);
    // 12: whether precipitation falls at the world point (world units).
    virtual bool HasPrecipitationAtPosition(double x, double y, double z, ThreadCameraStreamData* context = nullptr);
    // 13: slot 12 at the camera's world position.
    virtual bool HasPrecipitationAtCameraPosition(Camera* camera, ThreadCameraStreamData* context = nullptr);
    // 14: whether the world point (world units) lies in a cloud; `depth` (optional) receives the
    // distance to the nearest face of that cloud's box, 0 otherwise.
    virtual bool IsInsideCloud(double x, double y, double z, ThreadCameraStreamData* context = nullptr,
                               double* depth = nullptr);
    // 15: slot 14 at the camera's world position.
    virtual bool IsCameraInsideCloud(Camera* camera, ThreadCameraStreamData* context = nullptr,
                                     double* depth = nullptr);
    // 16: fills the context's cloud list. The base has no cloud type and makes none (false).
    virtual bool SeedClouds(const Atmosphere& atmosphere, ThreadCameraStreamData* context = nullptr);
    // 17, 18: adds one cloud of `size` (world units: width along local x, height, depth along
    // local z) at `position` in the layer's local frame: x and z from the layer's centre (the
    // local axes of SetLayerPosition), y above the base altitude; false here.
    virtual bool AddCloudAt(const Atmosphere& atmosphere, const Vector3& position, const Vector3& size,
                            ThreadCameraStreamData* context = nullptr);
    virtual bool SupportsAddCloudAt();
    // 19 to 21: lightning of the layers that have it; the base has none (mode 3).
    virtual bool ForceLightning(bool on, ThreadCameraStreamData* context = nullptr);
    virtual void SetLightningDischargeMode(int mode, ThreadCameraStreamData* context = nullptr);
    virtual int GetLightningDischargeMode();
    // 22 to 26: persistence of the context's layer settings and clouds as a binary record
    // (version 15, little-endian): Save and Restore open the file (false for a null name or one
    // that cannot be opened) and hand it to Serialize and Unserialize. Serialize writes the
    // record, then SaveClouds. Unserialize reads the whole record before it changes anything and
    // refuses (false, layer unchanged) another version, a record cut short or more than four
    // precipitation entries; it then takes the camera's basis as SetLayerPosition does and lets
    // RestoreClouds read the clouds, returning true whatever that returns, so a record is read
    // back into a layer of the type that wrote it. ExportToVRML writes cloud i of the context as
    // "<folder>/<iii>.wrl" (false for a null folder or a name longer than 1023 characters).
    virtual bool Save(const char* fileName, ThreadCameraStreamData* context = nullptr);
    virtual bool Restore(const Atmosphere& atmosphere, const char* fileName, ThreadCameraStreamData* context = nullptr);
    virtual bool ExportToVRML(const char* folder, ThreadCameraStreamData* context = nullptr);
    virtual bool Serialize(std::ostream& stream, ThreadCameraStreamData* context = nullptr);
    virtual bool Unserialize(const Atmosphere& atmosphere, std::istream& stream,
                             ThreadCameraStreamData* context = nullptr);
    // 27: the height of the tallest cloud above the base, world units; the thickness here.
    virtual double GetMaxHeight();
    // 28: how far clouds may reach past the layer rectangle, world units; 0 here.
    virtual double GetMaxWidth();
    // 29, 30: per-context coverage multiplier 0 .. 1; clouds whose random value exceeds it fade
    // out.
    virtual void SetDensityMultiplier(double multiplier, ThreadCameraStreamData* context = nullptr);
    virtual double GetDensityMultiplier(ThreadCameraStreamData* context = nullptr);
    // 31, 32: the layer bends down with distance (earth curvature).
    virtual void SetCurveTowardGround(bool curve);
    virtual bool GetCurveTowardGround();
    // 33 to 35: shadow maps of the layer types that cast them; none here.
    virtual bool SupportsShadowMaps();
    virtual void GenerateShadowMaps(bool generate);
    virtual bool BindShadowMap(int textureUnit, double* matrix);
    // 36: the culling pass: the context's cull set culls the layer and its clouds. `placement`
    // places an infinite layer, `view` gives the frustum.
    virtual void DoCulling(Camera* placement, Camera* view, ThreadCameraStreamData* context);
    // 37: whether the layer is culled only as a whole (no per-cloud bits).
    virtual bool CullsAsWhole();
    // 38: the per-frame update in the context: geocentric placement, wrapping, curvature, density
    // fades and, with cloud animation, growth within "max-cellular-automata-updates-per-frame".
    // `now`: the conditions' timer, milliseconds.
    virtual void DoUpdates(bool geocentric, Atmosphere* atmosphere, unsigned long now, Camera* camera,
                           ThreadCameraStreamData* context);
    // 39: moves every cloud of the context by (dx, dy, dz) world units (the frame's wind).
    virtual void MoveClouds(double dx, double dy, double dz, ThreadCameraStreamData* context);
    // 40: re-enters clouds that left the layer rectangle at the opposite side.
    virtual void WrapClouds(bool geocentric, Camera* camera, CloudLayerTcsUserData* record);
    // 41: the layer's effect on the atmosphere around the camera (the sandstorm's fog).
    virtual void ProcessAtmosphericEffects(Sky* sky, Atmosphere* atmosphere, Camera* camera,
                                           ThreadCameraStreamData* context);
    // 42: pass 0 relights the clouds, pass 1 draws them. `lightDirection` is a unit vector toward
    // the sun or moon in world axes; `lightColor` 0 .. 1; `invalid` relights everything;
    // `wantsLightingUpdate` allows relighting clouds whose light changed; `now` milliseconds;
    // `drawLightning` reaches the clouds (the cumulonimbus draws its bolts with it); `wrapFade`
    // allows the fade toward the wrap edges. False when culled or nothing was to be lit.
    virtual bool Draw(int pass, const Vector3* lightDirection, const Color* lightColor, bool invalid,
                      bool wantsLightingUpdate, unsigned long now, const Sky* sky, bool drawLightning,
                      Atmosphere* atmosphere, Camera* camera, Camera* sortCamera, CameraPosition* cameraPosition,
                      bool wrapFade, ThreadCameraStreamData* context);
    // 43: the world point by which layers are sorted: on the layer's base or top, whichever is
    // nearer the camera, under the camera (infinite) or at the layer centre.
    virtual void GetSortPosition(double& x, double& y, double& z, Camera* camera, ThreadCameraStreamData* context);
    // 44: advances the context's enable/disable fade to `now` (milliseconds).
    virtual void ProcessFade(unsigned long now, ThreadCameraStreamData* context);
    // 45: hands the layer's precipitation, faded at the cloud edges and by the layer fade, to the
    // context's precipitation manager.
    virtual void ApplyPrecipitation(Camera* camera, ThreadCameraStreamData* context);
    // 46: the cloud's opacity factor 0 .. 1 near the wrap edges of the rectangle centred on
    // `centre` (local frame).
    virtual double ComputeWrapFade(Cloud* cloud, const Vector3& centre, bool enable, CloudLayerTcsUserData* record);
    // 47: the share of the sky, 0 .. 1, the layer hides from the camera.
    virtual double ComputeSkyCoverage(Camera* camera, ThreadCameraStreamData* context);
    // 48: the renderer shader handle of the layer type; null here.
    virtual void* GetShader(ThreadCameraStreamData* context);
    // 49: drops the layer type's shaders so they load again; nothing here.
    virtual void ReloadShaders(ThreadCameraStreamData* context);
    // 50: the layer's share of the overcast sky; nothing here.
    virtual void UpdateOvercast(Sky* sky, Camera* camera, ThreadCameraStreamData* context);
    // 51: the renderer texture handle of the layer type; null here.
    virtual void* GetCloudTexture(ThreadCameraStreamData* context);
    // 52: the eight world-space corners of the layer's box.
    virtual void ComputeBounds(Vector3 corners[8], Camera* camera, ThreadCameraStreamData* context);
    // 53: whether the last culling pass culled the whole layer in the context (only the context
    // is used).
    virtual bool IsCulled(Atmosphere* atmosphere, Camera* placement, Camera* view, ThreadCameraStreamData* context);
    // 54: the atmosphere given at construction.
    virtual Atmosphere* GetAtmosphere() const;
    // 55: deletes the object the layer keeps in the context's general user-data map; nothing for a
    // null context.
    virtual void DestroyContextUserData(ThreadCameraStreamData* context);
    // 56: deletes the layer's record of the context (not its clouds: ClearClouds first); nothing
    // for a null context.
    virtual void DestroyContextTcsUserData(ThreadCameraStreamData* context);
    // 57, 58: the layer type's drawing state around its clouds' Draw. The base has nothing to
    // draw: DrawSetup is false, so no cloud is drawn, and EndDraw false.
    virtual bool DrawSetup(int pass, const Vector3* lightPosition, const Color* lightColor,
                           ThreadCameraStreamData* context);
    virtual bool EndDraw(int pass);
    // 59, 60: the clouds of a saved layer. SaveClouds writes the cloud count (int32) and each
    // cloud's Serialize in list order (true); every layer type reads them back in RestoreClouds,
    // which the base cannot do (false).
    virtual bool SaveClouds(std::ostream& stream, ThreadCameraStreamData* context);
    virtual bool RestoreClouds(const Atmosphere& atmosphere, std::istream& stream, ThreadCameraStreamData* context);
    // 61: puts clouds that moved onto the earth ellipsoid under the camera (geocentric frames).
    virtual void AdjustGeocentricPositions(bool geocentric, Camera* camera, CloudLayerTcsUserData* record);
    // 62: lowers clouds with distance for the earth's (or the layer's own) curvature.
    virtual void AdjustForCurvature(bool geocentric, Atmosphere* atmosphere, Camera* camera,
                                    CloudLayerTcsUserData* record);
    // 63: fades clouds in or out against the density multiplier.
    virtual void UpdateCloudFades(Camera* camera, Atmosphere* atmosphere, CloudLayerTcsUserData* record);
    // 64: whether the local point lies in a cloud's box; `depth` as for slot 14.
    virtual bool IsPointInCloud(const Vector3& localPoint, ThreadCameraStreamData* context,
                                CloudLayerTcsUserData* record, double* depth);

    // Per-context state -------------------------------------------------------------------------------

    // The context's record, made and registered in the context on first use; null for a null
    // context (resolve it first).
    CloudLayerTcsUserData* GetTcsUserData(ThreadCameraStreamData* context) const;
    // Appends a cloud to the context's list, which takes ownership.
    void AddCloud(Cloud* cloud, ThreadCameraStreamData* context);
    // The context's clouds; an empty list for a context that cannot be resolved.
    const CloudList& GetClouds(ThreadCameraStreamData* context = nullptr) const;
    // The requested base altitude in the context (1000 until set), world units; without any
    // context the starting altitude of new contexts.
    double GetBaseAltitude(ThreadCameraStreamData* context = nullptr) const;
    // The base altitude after the geocentric adjustment, used by every altitude test.
    double GetAdjustedBaseAltitude(ThreadCameraStreamData* context) const;
    // The centre SetLayerPosition gave (local x and z, world units; 0, 0 until set), moved by the
    // wind unless the layer is infinite or wrapping.
    void GetLayerPosition(double& east, double& north, ThreadCameraStreamData* context = nullptr) const;
    // The enable/disable fade factor 0 .. 1 in the context.
    double GetFadeAlpha(ThreadCameraStreamData* context) const;
    // Whether the layer is drawn and updated in the context.
    bool GetContextEnabled(ThreadCameraStreamData* context = nullptr) const;
    // The camera's current basis (infinite layer) or the record's snapshot.
    Matrix3 GetLocalBasis(const CloudLayerTcsUserData* record) const;
    Matrix4 GetLocalBasis4(const CloudLayerTcsUserData* record) const;
    Vector3 GetLocalUpVector(const CloudLayerTcsUserData* record) const;

    // Fades and colours ---------------------------------------------------------------------------------

    // 0 .. 1: how far the camera is inside the footprint of the cloud above it (scaled by `scale`):
    // 0 at the footprint's edge, 1 beyond the edge band; 1 when no cloud holds the camera.
    double GetEdgeFadeFactor(Camera* camera, double scale, ThreadCameraStreamData* context = nullptr);
    // A cloud colour (0 .. 1) that replaces the lit colour, multiplied by the light colour when
    // `modulateByLight`; invalidates the lighting of every cloud of the context.
    void OverrideCloudColor(const Vector3& color, bool modulateByLight, ThreadCameraStreamData* context = nullptr);
    // Writes the override when one is set; returns whether it is.
    bool GetOverriddenCloudColor(Vector3& color, bool& modulateByLight) const;

    // Lightning and precipitation ---------------------------------------------------------------------

    // Appends a listener (null ignored, duplicates kept; never deleted by the layer).
    void AddLightningListener(LightningListener* listener);
    // Removes every entry of the listener (not deleting it), keeping the order of the others;
    // nothing for null or a listener the layer does not hold.
    void RemoveLightningListener(LightningListener* listener);
    const NbVector<LightningListener*>& GetLightningListeners() const { return fields.lightningListeners; }
    // Hands a strike at the world position to every listener, in registration order.
    void LightningNotify(const Vector3& position);
    // Precipitation of type 1 to 4 under the clouds: intensity max(0, rate) and its clip distances
    // (world units). Any other type clears every type.
    void SetPrecipitation(int type, double rate, double nearClip, double farClip, bool userClip);
    const PrecipitationTable& GetPrecipitationIntensities() const { return fields.precipitationIntensities; }
    const PrecipitationClipTable& GetPrecipitationClips() const { return fields.precipitationClips; }

    // Culling ----------------------------------------------------------------------------------------------

    // True when the layer's box lies wholly outside the view frustum of `view` (the far plane
    // ignored while the atmosphere disables far culling), or the layer is disabled in the context.
    // An infinite layer is never culled.
    bool Cull(Camera* placement, Camera* view, ThreadCameraStreamData* context);

    // Layer-wide settings -----------------------------------------------------------------------------

    double GetBaseWidth() const { return fields.baseWidth; }
    double GetBaseLength() const { return fields.baseLength; }
    double GetThickness() const { return fields.thickness; }
    double GetDensity() const { return fields.density; }
    bool GetEnabled() const { return fields.enabled; }
    bool GetIsInfinite() const { return fields.infinite; }
    bool GetWrapping() const { return fields.wrapping; }
    // Opacity factor 0 .. 1 multiplied into every cloud's wrap fade; 0.8 at construction.
    double GetAlpha() const { return fields.alpha; }
    void SetAlpha(double value) { fields.alpha = value; }
    bool GetFadeToEdges() const { return fields.fadeTowardEdges; }
    void SetFadeToEdges(bool fade) { fields.fadeTowardEdges = fade; }
    // The layer's own wind in world units per second along local east (x) and north (z), added to
    // the wind of its altitude.
    void SetLayerWind(double x, double z)
    {
        fields.layerWind[0] = x;
        fields.layerWind[1] = z;
    }
    void GetLayerWind(double& x, double& z) const
    {
        x = fields.layerWind[0];
        z = fields.layerWind[1];
    }
    // The CloudTypes value the factory made the layer as; -1 for a layer made otherwise.
    int GetCloudType() const { return fields.cloudType; }
    void SetCloudType(int type) { fields.cloudType = type; }
    bool GetCloudAnimation() const { return fields.cloudAnimation; }
    void SetCloudAnimation(bool animate) { fields.cloudAnimation = animate; }
    // Whether the layer may be culled as a whole ("enable-cloud-layer-culling").
    bool GetCullingEnabled() const { return fields.cullingEnabled; }
    void SetCullingEnabled(bool on) { fields.cullingEnabled = on; }
    bool GetDensityMultiplierSet() const { return fields.densityMultiplierSet; }
    // Semi-axes (x, y, z) of the earth ellipsoid, world units.
    const Vector3& GetEllipsoidRadii() const { return fields.ellipsoidRadii; }
    double GetEdgeFadeThreshold() const { return fields.edgeFadeThreshold; }
    bool GetHighResolution() const { return fields.highResolution; }
    void SetHighResolution(bool on) { fields.highResolution = on; }
    bool GetSandstorm() const { return fields.sandstorm; }
    void SetSandstorm(bool on) { fields.sandstorm = on; }
    // Clouds one shading pass may relight once the layer has drawn once ("cloud-relight-budget").
    int GetRelightBudget() const { return fields.relightBudget; }
    // The base altitude a new context starts with, world units (1000 unless set without context).
    double GetStartingBaseAltitude() const { return fields.startingBaseAltitude; }
    const char* GetName() const { return fields.name.c_str(); }
    void SetName(const char* value) { fields.name = value ? value : ""; }
    // The handle AtmosphericConditions::AddCloudLayer gave the layer; 0 until it was added.
    int GetHandle() const { return fields.handle; }
    void SetHandle(int value) { fields.handle = value; }

protected:
    // The given context, or the atmosphere's default context for null (null without either).
    ThreadCameraStreamData* ResolveContext(ThreadCameraStreamData* context) const;

private:
    // The layer-wide fields, kept in one record so that the parameters and locals of derived layer
    // classes cannot shadow them.
    struct Fields {
        double edgeFadeThreshold = 0.1;
        double alpha = 0.8;
        double baseWidth = 2000;
        double baseLength = 2000;
        double thickness = 700;
        double density = 0.5;
        bool enabled = true;
        bool infinite = false;
        double layerWind[2] = {0, 0};
        bool wrapping = false;
        bool fadeTowardEdges = false;
        bool curveTowardGround = false;
        int cloudType = -1;
        bool cloudAnimation = false;
        bool cullingEnabled = true;
        bool densityMultiplierSet = false;
        Vector3 ellipsoidRadii;
        Vector3 overrideColor;
        bool colorOverridden = false;
        bool overrideModulatedByLight = true;
        bool highResolution = false;
        bool sandstorm = false;
        PrecipitationTable precipitationIntensities;
        PrecipitationClipTable precipitationClips;
        NbVector<LightningListener*> lightningListeners;
        int handle = 0;
        int relightBudget = 1000;
        double startingBaseAltitude = 1000;
        NbString name;
        Atmosphere* layerAtmosphere = nullptr;
    };
    Fields fields;
};

}  // namespace Nimbara
