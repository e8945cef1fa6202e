// The base of every single cloud: a cumulus cloud on its voxel grid, a stratus deck, a cirriform
// sheet, a stratocumulus volume. A cloud belongs to one layer in one context: the layer places it
// (world position and its offset from the layer centre in the layer's local frame), asks it to
// update, cull, light and draw itself, and reads its position and size for its own tests. As a
// Renderable it can be submitted to the context Renderer's translucent-object list.
//
// The virtual operations are declared in the order of the cloud's virtual table, after the
// Renderable slots.
#pragma once

#include <Nimbara/Color.h>
#include <Nimbara/Vector3.h>

#include "renderer/Renderable.h"

#include <iosfwd>

namespace Nimbara {

class Atmosphere;
class BillboardBufferProvider;
class Camera;
class CloudImposter;
class CloudLayer;
class MillisecondTimer;
class RandomNumberGenerator;
class Sky;
class ThreadCameraStreamData;

class Cloud : public Renderable
{
public:
    // `randomValue` is the cloud's random number in [0, 1); the layers draw it from the
    // atmosphere's generator. The Renderable part has no mutex of its own.
    Cloud(CloudLayer* owner, double random);
    ~Cloud() override;

    // Renderable slots.
    void SetWorldPosition(const Vector3& position) override;
    Vector3 GetWorldPosition(ThreadCameraStreamData* context) override;

    // Slot 8: whether the light direction turned by more than the context's light-change angle
    // ("cloud-light-change-angle") since the last UpdateLightPos. Unit vectors.
    virtual bool LightingChanged(const Vector3& lightDirection, ThreadCameraStreamData* context);
    // 9: remembers the light direction and the world position the cloud was lit at.
    virtual void UpdateLightPos(const Vector3& lightDirection);
    // 10: true when the cloud is outside the camera's view frustum.
    virtual bool Cull(Camera* camera, ThreadCameraStreamData* context) = 0;
    // 11: called for every cloud of a drawn layer in each pass, culled or not; nothing here.
    virtual void Visit(int pass, ThreadCameraStreamData* context);
    // 12: lights (pass 0) or draws (pass 1) the cloud; true when it did so. `drawLightning`
    // reaches the clouds that have lightning.
    virtual bool Draw(int pass, const Vector3& lightPosition, const Vector3& lightDirection, const Color& lightColor,
                      bool invalid, const Sky* sky, bool drawLightning, Camera* camera,
                      ThreadCameraStreamData* context) = 0;
    // 13: false here.
    virtual bool Draw(int pass);
    // 14: advances the cloud (growth step, animation); true when the work counts against the
    // layer's per-frame update budget. `now` milliseconds.
    virtual bool Update(unsigned long now, bool force, RandomNumberGenerator* generator,
                        BillboardBufferProvider* provider, ThreadCameraStreamData* context) = 0;
    // 15: extent along local x (width), z (depth) and y (height), world units.
    virtual void GetSize(double& width, double& depth, double& height) = 0;
    // 16, 17: nothing here.
    virtual void ApplyWindShear(const Vector3& shear);
    virtual void CloudPlaced(const Atmosphere& atmosphere, ThreadCameraStreamData* context);
    // 18 to 21: persistence; the base writes and reads nothing and reports false.
    virtual bool Serialize(std::ostream& stream, ThreadCameraStreamData* context);
    virtual bool Unserialize(std::istream& stream, ThreadCameraStreamData* context);
    virtual bool ExportToVRML(const char* fileName);
    virtual bool ImportFromVRML(const char* fileName);
    // 22, 23: fade the whole cloud in or out on the timer; nothing here.
    virtual void FadeIn(const MillisecondTimer* timer);
    virtual void FadeOut(const MillisecondTimer* timer);
    // 24: 2 shown or fading in, 3 fading out.
    virtual int GetFadeState();
    // 25: nothing here.
    virtual void ReloadShaders(ThreadCameraStreamData* context);
    // 26: gives the cloud its imposter in the context (replacing one it had); the cumulus layers
    // call it for every cloud they make or restore.
    virtual void CreateImposter(ThreadCameraStreamData* context);

    // The cloud's imposter, owned; null until CreateImposter.
    CloudImposter* GetImposter() const { return state.imposter; }

    // Non-virtual members.
    void InvalidateLighting(ThreadCameraStreamData* context);
    bool IsLightingInvalid(ThreadCameraStreamData* context) const;

    CloudLayer* GetLayer() const { return state.layer; }
    // Ordering clouds by their distance from sortFromPosition (which the host may set): nearer
    // first with sortOrder 0, farther first otherwise; equal distances order neither way.
    static Vector3 sortFromPosition;
    static int sortOrder;
    bool operator<(const Cloud& other) const;

    // The per-cloud random number in [0, 1).
    double GetRandomValue() const { return state.randomValue; }
    // Position relative to the layer centre in the layer's local frame (x east, y up, z north),
    // world units.
    const Vector3& GetLocalOffset() const { return state.localOffset; }
    void SetLocalOffset(const Vector3& offset) { state.localOffset = offset; }
    // The light direction (unit vector, world axes) and world position of the last lighting.
    const Vector3& GetLightDirection() const { return state.lightDirection; }
    const Vector3& GetLitPosition() const { return state.litPosition; }
    // The owning layer's fade factor 0 .. 1 and the cloud's opacity 0 .. 1 for this draw (wrap
    // fade times the layer alpha), written by the layer's Draw before the cloud draws.
    double GetFade() const { return state.fade; }
    void SetFade(double value) { state.fade = value; }
    double GetAlpha() const { return state.alpha; }
    void SetAlpha(double value) { state.alpha = value; }
    // The sky colour toward the cloud, stored and used by the derived classes' Draw.
    const Color& GetSkyColor() const { return state.skyColor; }
    void SetSkyColor(const Color& color) { state.skyColor = color; }
    // 2 shown or fading in, 3 fading out; set by the derived classes' FadeIn and FadeOut.
    void SetFadeState(int value) { state.fadeState = value; }
    // Set by the layer's Draw when the cloud must be lit in the current pass; cleared once a
    // shading pass lit it.
    bool GetRelightRequested() const { return state.relightRequested; }
    void SetRelightRequested(bool value) { state.relightRequested = value; }
    // The cloud moved in the local frame and must be put back on the earth ellipsoid (cleared by
    // the layer's AdjustGeocentricPositions).
    bool GetNeedsPlacement() const { return state.needsPlacement; }
    void SetNeedsPlacement(bool value) { state.needsPlacement = value; }
    // Cleared by the derived classes when they relight.
    void ClearLightingInvalid() { state.lightingInvalid = false; }

protected:
    // The fields of every cloud, in one record so that the parameters and locals of derived
    // classes cannot shadow them.
    struct State {
        double fade = 1;
        double alpha = 1;
        double randomValue = 0;
        Vector3 lightDirection;
        Vector3 litPosition;
        Vector3 localOffset;
        CloudLayer* layer = nullptr;
        Color skyColor;
        int fadeState = 2;
        bool relightRequested = false;
        bool needsPlacement = true;
        bool lightingInvalid = false;
        Vector3 worldPosition;
        CloudImposter* imposter = nullptr;  // owned
    };
    State state;
};

}  // namespace Nimbara
