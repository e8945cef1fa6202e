#include "weather/Lightning.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/AtmosphericConditions.h>
#include <Nimbara/CloudLayer.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/MillisecondTimer.h>
#include <Nimbara/RandomNumberGenerator.h>

#include "clouds/BillboardRenderingParameters.h"
#include "clouds/Cloud.h"
#include "core/Camera.h"
#include "core/ThreadCameraStreamData.h"
#include "renderer/Renderer.h"
#include "weather/LightningBranch.h"
#include "weather/LightningParameters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

namespace Nimbara {

namespace {

constexpr double kPi = 3.14159265358979323846;
// A layer that has no lightning reports this mode; it behaves like fire and forget.
constexpr int kNoLightningMode = 3;

double Clamp01(double value)
{
    return std::max(0.0, std::min(1.0, value));
}

// A whole number of milliseconds; periods from the configuration beyond the int range are held at
// its ends (and a value that is not a number counts as 0) instead of overflowing the conversion.
int WholeMilliseconds(double ms)
{
    if (!(ms == ms))
        return 0;
    const double limit = static_cast<double>(std::numeric_limits<int>::max());
    return static_cast<int>(std::max(-limit, std::min(limit, ms)));
}

}  // namespace

Lightning::Lightning(Cloud* owner, double depth, const Vector3& origin, RandomNumberGenerator* random,
                     ThreadCameraStreamData* context)
    : Renderable(false), height(depth), offset(origin), cloud(owner)
{
    const Renderer* renderer = context ? context->GetRendererIfCreated() : nullptr;
    parameters = LightningParameters::Acquire(renderer ? renderer->GetRendererType() : 0);

    Configuration::GetDoubleValue("lightning-initial-thickness", initialThickness);
    Configuration::GetIntValue("lightning-max-segments-per-branch", maxSegmentsPerBranch);
    Configuration::GetDoubleValue("lightning-max-segment-length", maxSegmentLength);
    maxSegmentLength *= Atmosphere::unitScale;
    Configuration::GetDoubleValue("lightning-max-segment-angle", maxSegmentAngle);
    Configuration::GetDoubleValue("lightning-max-branch-probability", maxBranchProbability);
    Configuration::GetDoubleValue("lightning-min-branch-thickness", minBranchThickness);
    Configuration::GetDoubleValue("lightning-max-branch-thickness", maxBranchThickness);
    Configuration::GetDoubleValue("lightning-thickness-reduction", thicknessReduction);
    Configuration::GetDoubleValue("lightning-perspective-distance", perspectiveDistance);
    perspectiveDistance *= Atmosphere::unitScale;
    ReadDischargeKeys();

    if (cloud) {
        double width = 0, cloudDepth = 0, cloudHeight = 0;
        cloud->GetSize(width, cloudDepth, cloudHeight);
        // Blended objects draw farthest first: the bolt counts as nearer than its cloud by the cloud's
        // size, so it draws after the cloud's puffs and rain curtains, which would otherwise hide
        // it, and the channel shows as a bright line from the cloud to the ground.
        sortBias = -Vector3(width, cloudDepth, cloudHeight).Length();
    }

    Generate(random, context);
}

Lightning::~Lightning()
{
    DeleteBranches();
    LightningParameters::Release();
    parameters = nullptr;
}

void Lightning::DeleteBranches()
{
    for (LightningBranch* branch : branches)
        delete branch;
    branches.clear();
}

void Lightning::ReadDischargeKeys()
{
    Configuration::GetIntValue("lightning-discharge-ms", dischargeDuration);
    Configuration::GetDoubleValue("lightning-max-discharge-period", maxDischargePeriod);
}

unsigned int Lightning::Now(const Atmosphere& atmosphere)
{
    const AtmosphericConditions* conditions = atmosphere.GetConditions();
    const MillisecondTimer* timer = conditions ? conditions->GetMillisecondTimer() : nullptr;
    return timer ? timer->GetMilliseconds() : 0;
}

// Shape -------------------------------------------------------------------------------------------

double Lightning::Up(const Vector3& p) const
{
    return (p * generateInverseBasis).y;
}

double Lightning::BranchProbability(double y) const
{
    // Branching grows linearly with depth below the cloud; Generate only asks below the origin,
    // so height is above 0 here.
    return std::fabs(y) / height * maxBranchProbability;
}

void Lightning::GetBranchAngles(double a0, double b0, double& a, double& b, RandomNumberGenerator* random) const
{
    const double m = maxSegmentAngle * kPi / 180.0;
    a = a0 + 2 * m * random->UniformRandomDouble() - m;
    b = b0 + 2 * m * random->UniformRandomDouble() - m;
}

Vector3 Lightning::GenerateSegment(const Vector3& p, double a0, double b0, double& a, double& b,
                                   RandomNumberGenerator* random) const
{
    GetBranchAngles(a0, b0, a, b, random);
    const double length = random->UniformRandomDouble() * maxSegmentLength;
    // (a, b): deviation from straight down, and the heading of that deviation, in the local Y-up
    // frame.
    const Vector3 local(std::cos(b) * std::sin(a) * length, -std::cos(a) * length, -std::sin(b) * std::sin(a) * length);
    return p + local * generateBasis;
}

void Lightning::GenerateBranch(double a0, double b0, double branchThickness, const Vector3& start, int count,
                               LightningBranch* branch, RandomNumberGenerator* random)
{
    branch->AddPoint(start);
    Vector3 p = start;
    while (count > 0) {
        double a = 0, b = 0;
        const Vector3 q = GenerateSegment(p, a0, b0, a, b, random);
        branch->AddPoint(q);
        p = q;
        if (Up(q) < -height)
            break;
        --count;
        if (BranchProbability(Up(q)) > random->UniformRandomDouble()) {
            // A sub-branch, thinner again, deviating around the angles of the segment it starts
            // from, with the segments this branch has left.
            const double thinner = branchThickness * thicknessReduction;
            auto* child = new (std::nothrow) LightningBranch(thinner, parameters, generateContext);
            if (child) {
                GenerateBranch(a, b, thinner, q, count, child, random);
                branches.push_back(child);
            }
        }
    }
}

void Lightning::Generate(RandomNumberGenerator* random, ThreadCameraStreamData* context)
{
    DeleteBranches();
    generateContext = context;
    const Camera* camera = context ? context->GetCamera() : nullptr;
    generateBasis = camera ? camera->GetBasis3x3() : Matrix3();
    generateInverseBasis = camera ? camera->GetInverseBasis3x3() : Matrix3();

    startPoint = endPoint = Vector3(0, 0, 0);
    auto* trunk = new (std::nothrow) LightningBranch(initialThickness, parameters, context);
    if (!trunk)
        return;
    trunk->SetMainBranch(true);
    trunk->AddPoint(Vector3(0, 0, 0));
    startPoint = Vector3(0, 0, 0);

    Vector3 p(0, 0, 0);
    // The segment count bounds the walk: a segment may make no progress downward (a zero length,
    // or angles beyond a right angle from the configuration), and the trunk must still end.
    for (int segment = 0; random && segment < kMaxTrunkSegments && Up(p) > -height; ++segment) {
        double a = 0, b = 0;
        const Vector3 q = GenerateSegment(p, 0, 0, a, b, random);
        trunk->AddPoint(q);
        if (BranchProbability(Up(p)) > random->UniformRandomDouble()) {
            const double fraction =
                minBranchThickness + random->UniformRandomDouble() * (maxBranchThickness - minBranchThickness);
            const double thickness = fraction * initialThickness;
            const int segments = static_cast<int>(random->UniformRandomDouble() * maxSegmentsPerBranch);
            if (auto* branch = new (std::nothrow) LightningBranch(thickness, parameters, context)) {
                GenerateBranch(a, b, thickness, q, segments, branch, random);
                branches.push_back(branch);
            }
        }
        p = q;
    }
    endPoint = p;
    branches.push_back(trunk);

    for (LightningBranch* branch : branches)
        branch->BuildVertexBuffer();
}

double Lightning::GetDistance(const Vector3& point)
{
    const Vector3 a = offset + startPoint;
    const Vector3 ab = endPoint - startPoint;
    const double lengthSquared = ab.SquaredLength();
    double t = 0;
    if (lengthSquared > 0)
        t = std::max(0.0, std::min(1.0, (point - a).Dot(ab) / lengthSquared));
    return (point - (a + ab * t)).Length();
}

// Strike timing ------------------------------------------------------------------------------------

void Lightning::Visit(int pass, const Atmosphere& atmosphere, ThreadCameraStreamData* context)
{
    if (pass != 1)
        return;
    const unsigned int now = Now(atmosphere);
    const bool late = nextStrike == 0 || static_cast<double>(now - nextStrike) > maxDischargePeriod;
    if (now < strikeStart) {
        // The clock went back.
        nextStrike = strikeStart = now;
    }
    RandomNumberGenerator* random = atmosphere.GetRandomNumberGenerator();
    if (parameters && parameters->perContextRandom && context && context->GetRandomNumberGenerator())
        random = context->GetRandomNumberGenerator();

    CloudLayer* layer = cloud ? cloud->GetLayer() : nullptr;
    const int mode = layer ? layer->GetLightningDischargeMode() : kNoLightningMode;
    if (now >= nextStrike) {
        if (mode == 0) {
            const double u = random ? random->UniformRandomDouble() : 0;
            nextStrike = now + static_cast<unsigned int>(WholeMilliseconds(u * maxDischargePeriod));
        } else {
            nextStrike = kNever;
        }
        // A strike overdue by more than one period (or none pending) is dropped; only the next
        // one is scheduled.
        if (late)
            return;
        // Every strike starts its discharge, the host's switch-on included: the fade of the side
        // branches and the trunk's flicker run from here.
        strikeStart = now;
        if (layer)
            layer->LightningNotify(GetWorldPosition(context));
    }
    if (mode == 1) {
        striking = switchedOn;
    } else {
        const int64_t end = static_cast<int64_t>(strikeStart) + dischargeDuration;
        striking = strikeStart <= now && static_cast<int64_t>(now) < end;
    }
}

void Lightning::ForceStrike(const Atmosphere& atmosphere, bool on)
{
    nextStrike = Now(atmosphere);
    CloudLayer* layer = cloud ? cloud->GetLayer() : nullptr;
    if (layer && layer->GetLightningDischargeMode() == 1)
        switchedOn = on;
}

void Lightning::ResetStrikeTimer()
{
    nextStrike = 0;
}

bool Lightning::IsStriking()
{
    return striking;
}

bool Lightning::GetCloudLit()
{
    return cloudLit;
}

void Lightning::SetCloudLit(bool lit)
{
    cloudLit = lit;
}

const Color& Lightning::GetGlowColor()
{
    static const Color kDefaultGlow(0.8f, 0.8f, 1.0f, 0.3f);
    return parameters ? parameters->glowColor : kDefaultGlow;
}

double Lightning::GetFlicker()
{
    return flicker;
}

double Lightning::GetFade()
{
    return fade;
}

float Lightning::GetFogAlpha()
{
    return fogAlpha;
}

// Drawing -----------------------------------------------------------------------------------------

Vector3 Lightning::GetWorldPosition(ThreadCameraStreamData* context)
{
    return (cloud ? cloud->GetWorldPosition(context) : Vector3()) + offset;
}

Vector3 Lightning::GetSortPosition(const Camera* camera, ThreadCameraStreamData* context)
{
    if (!camera && context)
        camera = context->GetCamera();
    Vector3 half(0, height / 2, 0);
    if (camera)
        half = half * camera->GetBasis3x3();
    return GetWorldPosition(context) - half;
}

bool Lightning::Draw(int pass, const Atmosphere& atmosphere, ThreadCameraStreamData* context)
{
    ReadDischargeKeys();
    hdr = Atmosphere::enableHDR;
    if (pass != 1 || !striking)
        return true;

    const double e = static_cast<double>(Now(atmosphere) - strikeStart);
    // A discharge of no length (from the configuration) has faded at once.
    fade = dischargeDuration > 0 ? Clamp01(1 - e / dischargeDuration) : 0;
    flicker = Clamp01(std::cos(0.1 * e) / std::exp(0.005 * e) + 0.5);

    if (!context)
        context = atmosphere.GetDefaultThreadCameraStreamData();
    Renderer* renderer = context ? context->GetRendererIfCreated() : nullptr;
    if (renderer)
        renderer->SubmitBlendedObject(this);
    return true;
}

void Lightning::DrawBlendedObject(Atmosphere* atmosphere, Camera* camera, Camera* sortCamera, const BillboardMatrix*,
                                  const CameraPosition*, int, ThreadCameraStreamData* context)
{
    if (!context && atmosphere)
        context = atmosphere->GetDefaultThreadCameraStreamData();
    Renderer* renderer = context ? context->GetRendererIfCreated() : nullptr;
    if (!renderer)
        return;
    Camera* viewing = camera ? camera : context->GetCamera();
    Camera* drawing = sortCamera ? sortCamera : viewing;
    if (!drawing)
        return;

    double d = 0;
    if (atmosphere && viewing) {
        d = (viewing->GetWorldPosition() - GetSortPosition(viewing, context)).Length();
        const BillboardRenderingParameters* billboard = context->GetBillboardRenderingParameters();
        const double f = billboard ? billboard->GetFogDensity() : 0;
        const double thickness = Clamp01(f * d);
        fogAlpha = static_cast<float>(Clamp01(1 - thickness * thickness));
    }

    renderer->UnbindShader();
    renderer->EnableLighting(false);
    for (int unit = 0; unit < 8; ++unit)
        renderer->DisableTexture(unit);
    renderer->EnableBlending(BlendFactor::SRC_ALPHA, BlendFactor::INV_SRC_ALPHA, true);

    const Vector3 position = GetWorldPosition(context);
    Matrix4 translation;
    translation(0, 3) = position.x;
    translation(1, 3) = position.y;
    translation(2, 3) = position.z;
    Camera placed(*drawing, true, false);
    placed.MultiplyModelviewMatrix(translation);
    renderer->SetModelviewMatrix(placed.GetModelviewMatrix());
    renderer->EnableTexture2D(false);
    renderer->EnableDepthReads(true);

    // Lines thin with distance, to nothing at the perspective distance.
    double ratio = d > 0 ? 1 : 0;
    if (perspectiveDistance > 0)
        ratio = d / perspectiveDistance;
    const double scale = 1 - std::min(1.0, ratio);
    for (LightningBranch* branch : branches)
        branch->Draw(hdr, scale, this, context);

    renderer->SetModelviewMatrix(drawing->GetModelviewMatrix());
    renderer->EnableTexture2D(true);
}

}  // namespace Nimbara
