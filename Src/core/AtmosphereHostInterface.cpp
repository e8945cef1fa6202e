// The Atmosphere members a host reaches besides the frame: sun and moon in several frames, their
// colours, gamma and haze, the sun occlusion, infrared mode, an explicit ephemeris update, the
// host's depth range and viewport, and device loss.
#include <Nimbara/Atmosphere.h>

#include <Nimbara/AtmosphericConditions.h>

#include "AtmosphereLock.h"
#include "AtmosphereTcsUserData.h"
#include "Camera.h"
#include "Ephemeris.h"
#include "ThreadCameraStreamData.h"
#include "clouds/BillboardRenderingParameters.h"
#include "flare/LensFlare.h"
#include "renderer/Renderer.h"
#include "sky/Sky.h"

namespace Nimbara {

namespace {

// The sky's direction as a unit vector, turned into the host's world axes by the camera basis when
// `toWorld`; nothing written without a sky or with a null pointer.
void WriteDirection(ThreadCameraStreamData* context, Vector3 (Sky::*direction)() const, bool toWorld, float* x,
                    float* y, float* z)
{
    // The context arrives already resolved and may still be null. On any early return the outputs
    // keep the caller's values.
    Sky* sky = context ? context->GetSky() : nullptr;
    if (!sky || !x || !y || !z)
        return;
    // The member pointer lets one function serve all the sun and moon getters. Only direction
    // survives: (0, 3, 4) comes out as (0, 0.6, 0.8), so distance cannot be recovered from the
    // result.
    Vector3 v = (sky->*direction)().Normalized();
    // The vector stands on the left of the basis, the same order ComputeCloudBounds uses. Without
    // a camera the direction stays in the sky's own axes.
    if (toWorld)
        if (Camera* camera = context->GetCamera())
            v = v * camera->GetBasis3x3();
    *x = static_cast<float>(v.x);
    *y = static_cast<float>(v.y);
    *z = static_cast<float>(v.z);
}

// Does not test the pointers, so callers must have done so. Alpha is dropped.
void WriteColor(const Color& color, float* r, float* g, float* b)
{
    *r = color.r;
    *g = color.g;
    *b = color.b;
}

}  // namespace

// Sun and moon in several frames ------------------------------------------------------------------------

void Atmosphere::GetSunPosition(float* x, float* y, float* z, ThreadCameraStreamData* context) const
{
    WriteDirection(ResolveContext(context), &Sky::GetSunPosition, true, x, y, z);
}

void Atmosphere::GetMoonPosition(float* x, float* y, float* z, ThreadCameraStreamData* context) const
{
    WriteDirection(ResolveContext(context), &Sky::GetMoonPosition, true, x, y, z);
}

// Passing false leaves out the camera basis, here and in the other geographic and equatorial
// getters, so these results do not depend on how the host has set up its axes.
void Atmosphere::GetSunPositionGeographic(float* x, float* y, float* z, ThreadCameraStreamData* context) const
{
    WriteDirection(ResolveContext(context), &Sky::GetSunPositionGeographic, false, x, y, z);
}

void Atmosphere::GetMoonPositionGeographic(float* x, float* y, float* z, ThreadCameraStreamData* context) const
{
    WriteDirection(ResolveContext(context), &Sky::GetMoonPositionGeographic, false, x, y, z);
}

void Atmosphere::GetSunPositionEquatorial(float* x, float* y, float* z, ThreadCameraStreamData* context) const
{
    WriteDirection(ResolveContext(context), &Sky::GetSunPositionEquatorial, false, x, y, z);
}

void Atmosphere::GetMoonPositionEquatorial(float* x, float* y, float* z, ThreadCameraStreamData* context) const
{
    WriteDirection(ResolveContext(context), &Sky::GetMoonPositionEquatorial, false, x, y, z);
}

// The sky decides which of the two bodies is meant, and the caller is not told which one it got.
void Atmosphere::GetSunOrMoonPositionGeographic(float* x, float* y, float* z, ThreadCameraStreamData* context) const
{
    WriteDirection(ResolveContext(context), &Sky::GetSunOrMoonPositionGeographic, false, x, y, z);
}

void Atmosphere::GetSunOrMoonPositionEquatorial(float* x, float* y, float* z, ThreadCameraStreamData* context) const
{
    WriteDirection(ResolveContext(context), &Sky::GetSunOrMoonPositionEquatorial, false, x, y, z);
}

// Colours, gamma, haze ----------------------------------------------------------------------------------------

void Atmosphere::WriteBodyColor(Color (Sky::*bodyColor)() const, float* r, float* g, float* b,
                                ThreadCameraStreamData* context) const
{
    ThreadCameraStreamData* resolved = ResolveContext(context);
    // Everything is tested before the sky is asked for a colour, so a failed call leaves all three
    // outputs as they were.
    if (!resolved || !resolved->GetSky() || !r || !g || !b)
        return;
    Color color = (resolved->GetSky()->*bodyColor)();
    // Scaled before the blend below, so that the colour is already in the range chosen by the
    // context's HDR setting when it is mixed with the colour at the top.
    color.ScaleToUnitOrHDR(resolved->GetHDREnabled());
    // The blend applies only strictly above atmosphereHeight; at exactly that height, or without
    // conditions, the scaled colour is returned as it is. The altitude is read for the resolved
    // context, so two contexts can get different colours from the same sun.
    if (conditions && conditions->GetLocation(resolved).GetAltitude() > atmosphereHeight)
        color = Interpolate(atmosphereColorAtTop, color, resolved);
    WriteColor(color, r, g, b);
}

void Atmosphere::GetSunColor(float* r, float* g, float* b, ThreadCameraStreamData* context) const
{
    WriteBodyColor(&Sky::GetSunColor, r, g, b, context);
}

void Atmosphere::GetMoonColor(float* r, float* g, float* b, ThreadCameraStreamData* context) const
{
    WriteBodyColor(&Sky::GetMoonColor, r, g, b, context);
}

// Scaled for HDR like the sun and moon colours, but with no altitude blend, so it does not go
// through WriteBodyColor.
void Atmosphere::GetHorizonColor(float yaw, float pitch, float* r, float* g, float* b,
                                 ThreadCameraStreamData* context) const
{
    ThreadCameraStreamData* resolved = ResolveContext(context);
    if (!resolved || !resolved->GetSky() || !r || !g || !b)
        return;
    Color color = resolved->GetSky()->GetAverageHorizonColor(yaw, pitch, resolved->GetCamera());
    color.ScaleToUnitOrHDR(resolved->GetHDREnabled());
    WriteColor(color, r, g, b);
}

// A result of 0 means that there is no context or no sky to ask.
double Atmosphere::GetGamma(ThreadCameraStreamData* context) const
{
    ThreadCameraStreamData* resolved = ResolveContext(context);
    return resolved && resolved->GetSky() ? resolved->GetSky()->GetGamma() : 0.0;
}

// Goes straight to this context's sky without a range check. Other contexts are not touched, and
// without a sky the value is lost.
void Atmosphere::SetGamma(double gamma, ThreadCameraStreamData* context)
{
    ThreadCameraStreamData* resolved = ResolveContext(context);
    if (resolved && resolved->GetSky())
        resolved->GetSky()->SetGamma(gamma);
}

void Atmosphere::SetHaze(float r, float g, float b, double depth, double density, ThreadCameraStreamData* context)
{
    // One bad value rejects the whole call: a depth of -1 also discards a valid colour, and the
    // previous haze stays. Zero is accepted for all five values.
    ThreadCameraStreamData* resolved = ResolveContext(context);
    // Written so that NaN fails.
    if (!(r >= 0 && g >= 0 && b >= 0 && depth >= 0 && density >= 0) || !resolved || !resolved->GetSky())
        return;
    resolved->GetSky()->SetHaze(Color(r, g, b, 1.0f), depth, density);
}

// Lens flare ------------------------------------------------------------------------------------------------------

float Atmosphere::GetSunOcclusion(ThreadCameraStreamData* context) const
{
    ThreadCameraStreamData* resolved = ResolveContext(context);
    LensFlare* flare = resolved ? resolved->GetLensFlare() : nullptr;
    return flare ? flare->GetOcclusion() : 0.0f;
}

// Modes and host-supplied state --------------------------------------------------------------------------------

void Atmosphere::SetInfraRedMode(bool on, ThreadCameraStreamData* context)
{
    ThreadCameraStreamData* resolved = ResolveContext(context);
    if (!resolved)
        return;
    // Compared before the new mode is stored, since afterwards the two would always be equal and
    // no relight would be asked for. Setting the mode it already has costs no relight.
    if (on != resolved->GetInfraRedMode())
        ForceLightingRecompute(resolved);
    resolved->SetInfraRedMode(on);
}

bool Atmosphere::GetInfraRedMode(ThreadCameraStreamData* context) const
{
    ThreadCameraStreamData* resolved = ResolveContext(context);
    return resolved && resolved->GetInfraRedMode();
}

// Only raises a flag in the context's own record, so calling it several times before a shading
// pass costs no more than calling it once. Without a record nothing happens.
void Atmosphere::ForceLightingRecompute(ThreadCameraStreamData* context)
{
    // The next shading pass hands the flag to every layer as its invalid flag, then clears it.
    if (AtmosphereTcsUserData* record = GetTcsUserData(ResolveContext(context)))
        record->relightForced = true;
}

// Brings sun, moon, sky and fog colour up to date outside a frame. The order matters: the
// ephemeris moves first, the sky then updates from its new inputs, and the fog colour is read from
// the finished sky.
void Atmosphere::UpdateEphemeris(ThreadCameraStreamData* context)
{
    ThreadCameraStreamData* resolved = ResolveContext(context);
    if (!resolved || !conditions)
        return;
    Sky* sky = resolved->GetSky();
    if (Ephemeris* ephemeris = sky ? sky->GetEphemeris() : nullptr) {
        Renderer* renderer = resolved->GetRendererIfCreated();
        // Uses this context's time and location. Until a renderer exists to say which handedness
        // the host uses, right-handed is assumed.
        ephemeris->Update(conditions->GetTime(resolved), conditions->GetLocation(resolved),
                          renderer ? renderer->GetRightHanded() : true);
    }
    if (!sky)
        return;
    // Light pollution and turbidity are handed over before the sky's Update, so that it works with
    // the current conditions rather than those of the previous call.
    sky->lightPollution = conditions->GetLightPollution();
    sky->SetTurbidity(conditions->GetTurbidity());
    sky->Update(conditions->GetLocation(resolved).GetAltitude());

    // The ambient light the frame would hand over: the host's override while set, black in
    // infrared mode.
    ApplyCloudAmbient(sky, resolved);

    // Given values up front, so fog counts as off unless GetFog says otherwise.
    bool fogOn = false;
    double density = 0, r = 0, g = 0, b = 0;
    conditions->GetFog(fogOn, density, r, g, b);
    // While the conditions have fog on, the billboards' fog colour is left alone, so the horizon
    // colour below does not overwrite it.
    if (fogOn)
        return;
    // In infrared mode the fog colour is black, otherwise it is the horizon colour at the camera's
    // heading, so that distant clouds fade into the sky behind them. It must come after the sky's
    // Update, or it would carry the previous horizon.
    if (BillboardRenderingParameters* billboard = resolved->GetBillboardRenderingParameters())
        billboard->SetFogColor(resolved->GetInfraRedMode()
                                   ? Color(0, 0, 0, 1)
                                   : sky->GetAverageHorizonColorAtViewHeading(0.5, resolved->GetCamera()));
}

// The lock is held until the camera has answered, so the range cannot change under other code that
// takes the same mutex. False means there is no default context or the camera refused the range.
bool Atmosphere::SetDepthRange(float nearDepth, float farDepth)
{
    AtmosphereLock lock(mutex);
    return defaultContext && defaultContext->GetCamera()->SetDepthRange(nearDepth, farDepth);
}

// Takes the same mutex as SetDepthRange, but reports nothing: without a default context the
// viewport is dropped and must be given again later.
void Atmosphere::SetViewport(int x, int y, int width, int height)
{
    AtmosphereLock lock(mutex);
    if (defaultContext)
        defaultContext->GetCamera()->SetViewport(x, y, width, height);
}

// Direct3D 9 cannot reset a device while resources in its default pool are still held, so the
// context's maps and flare let go first and the renderer is told last. The maps belong to the
// resolved context, while the renderer is the default context's and is notified even when no
// context resolves.
void Atmosphere::D3D9DeviceLost(ThreadCameraStreamData* context)
{
    if (ThreadCameraStreamData* resolved = ResolveContext(context)) {
        resolved->DeleteEnvironmentMaps();
        resolved->DeleteShadowMap();
        if (LensFlare* flare = resolved->GetLensFlare())
            flare->DeviceLost();
    }
    if (Renderer* renderer = defaultContext ? defaultContext->GetRendererIfCreated() : nullptr)
        renderer->DeviceLost(defaultContext->GetRendererContext());
}

// Call after the device has been reset, as the counterpart of D3D9DeviceLost. It notifies only the
// default context's renderer; the environment maps and shadow map deleted earlier are not rebuilt
// here.
void Atmosphere::D3D9DeviceReset()
{
    if (Renderer* renderer = defaultContext ? defaultContext->GetRendererIfCreated() : nullptr)
        renderer->DeviceReset(defaultContext->GetRendererContext());
}

}  // namespace Nimbara
