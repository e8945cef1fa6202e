// A lightning bolt hanging below a point of a cumulonimbus cloud.
//
// The bolt is a tree of polylines (LightningBranch) generated once, at construction, from the
// cloud down to `height` below its origin: a trunk that wanders around straight down, and side
// branches that grow more likely with depth. It decides when it strikes from the discharge mode of
// its cloud's layer (CloudLayer::GetLightningDischargeMode):
//
//   0 automatic       strikes at random intervals of up to "lightning-max-discharge-period" ms;
//   1 fire on and off ForceStrike(on) shows the bolt until ForceStrike(off);
//   2 fire and forget ForceStrike shows the bolt once, for "lightning-discharge-ms";
//   3 no lightning    as 2.
//
// Every strike is reported to the layer's lightning listeners (CloudLayer::LightningNotify) with the
// bolt's world position. While it discharges the bolt flickers and fades, fades in fog and thins
// with distance from the camera. The owning cloud calls, every frame and for both passes:
//
//     bolt->Visit(pass, atmosphere, context);   // strike timing (pass 1)
//     bolt->Draw(pass, atmosphere, context);    // submits the bolt as a blended object (pass 1)
//
// and reads IsStriking, GetDistance and GetGlowColor to light its voxels while the bolt strikes.
//
// Times are milliseconds of the conditions' MillisecondTimer.
//
// Threads: bolts may be made and destroyed from several contexts (the shared parameters are
// guarded by the process-wide lightning mutex); everything else runs on the drawing thread of the
// bolt's context.
#pragma once

#include <Nimbara/Color.h>
#include <Nimbara/Vector3.h>

#include "renderer/Renderable.h"

namespace Nimbara {

class Atmosphere;
class Cloud;
class LightningBranch;
class LightningParameters;
class RandomNumberGenerator;

class Lightning : public Renderable
{
public:
    // Next strike time meaning "never" (modes other than automatic).
    static constexpr unsigned int kNever = 0xFFFFFFFFu;

    // `height`: how far below its origin the bolt reaches, world units; `offset`: the origin relative
    // to the cloud's world position, world axes. Reads the lightning keys, takes a reference on the
    // shared parameters and generates the branches with `random` (null: a trunk of the origin
    // alone). The bolt is neither striking nor cloud-lit and has no strike pending.
    Lightning(Cloud* cloud, double height, const Vector3& offset, RandomNumberGenerator* random,
              ThreadCameraStreamData* context);
    // Deletes the branches and releases the shared parameters.
    ~Lightning() override;

    // The cloud's world position plus the offset.
    Vector3 GetWorldPosition(ThreadCameraStreamData* context) override;
    // The middle of the bolt: the world position minus (0, height / 2, 0) in the camera's local
    // Y-up frame (the given camera, else the context's).
    Vector3 GetSortPosition(const Camera* camera, ThreadCameraStreamData* context) override;
    // Draws every branch (the trunk last) at the world position, with fog alpha and width scale
    // from the distance of `camera` (the viewing camera) when `atmosphere` is given; `sortCamera`
    // is the drawing camera whose modelview is used and restored.
    void DrawBlendedObject(Atmosphere* atmosphere, Camera* camera, Camera* sortCamera,
                           const BillboardMatrix* billboardMatrix, const CameraPosition* cameraPosition, int flag,
                           ThreadCameraStreamData* context) override;
    using Renderable::GetDistance;

    // Pass 1: re-reads the discharge keys and, while striking, works out fade and flicker and
    // submits the bolt to the context's renderer. Other passes only re-read the keys. Always true.
    virtual bool Draw(int pass, const Atmosphere& atmosphere, ThreadCameraStreamData* context);
    // Pass 1: strike timing (schedules, fires, notifies the layer's listeners, updates IsStriking).
    virtual void Visit(int pass, const Atmosphere& atmosphere, ThreadCameraStreamData* context);
    // Distance from a point relative to the cloud's position (world axes) to the segment from
    // offset + start point to offset + end point; never negative.
    virtual double GetDistance(const Vector3& point);
    // Whether the bolt is visible, as the last Visit left it.
    virtual bool IsStriking();
    // A flag the bolt keeps for its cloud: the cloud's voxels carry this bolt's light. Never read
    // by the bolt.
    virtual bool GetCloudLit();
    virtual void SetCloudLit(bool lit);
    // Makes the next Visit fire a strike (next strike = now); in mode 1 `on` switches the bolt on
    // or off.
    virtual void ForceStrike(const Atmosphere& atmosphere, bool on);
    // The shared glow colour.
    virtual const Color& GetGlowColor();
    // No strike pending: the next Visit schedules afresh.
    virtual void ResetStrikeTimer();
    // Alpha factor of the trunk during a discharge, 0..1.
    virtual double GetFlicker();
    // Alpha factor of the side branches during a discharge, 0..1.
    virtual double GetFade();
    // Alpha factor from fog, 0..1.
    virtual float GetFogAlpha();

    // The names the cloud layer code also knows these by.
    bool IsDischarging() { return IsStriking(); }
    bool IsCloudLit() { return GetCloudLit(); }
    void ResetStrikeTime() { ResetStrikeTimer(); }
    // The bolt colour the cloud lights its voxels with: the shared glow colour.
    const Color& GetColor() { return GetGlowColor(); }

    // Throws the branches away and grows a new tree with `random` and the camera basis of `context`.
    void Generate(RandomNumberGenerator* random, ThreadCameraStreamData* context);

    // Read-only views for the owning cloud and for diagnostics.
    const NbVector<LightningBranch*>& GetBranches() const { return branches; }
    const Vector3& GetStartPoint() const { return startPoint; }
    const Vector3& GetEndPoint() const { return endPoint; }
    const Vector3& GetOffset() const { return offset; }
    double GetHeight() const { return height; }
    Cloud* GetCloud() const { return cloud; }
    LightningParameters* GetParameters() const { return parameters; }
    unsigned int GetStrikeStart() const { return strikeStart; }
    unsigned int GetNextStrike() const { return nextStrike; }
    int GetDischargeDuration() const { return dischargeDuration; }
    double GetMaxDischargePeriod() const { return maxDischargePeriod; }
    bool GetSwitchedOn() const { return switchedOn; }
    bool GetHDR() const { return hdr; }
    // Line width of the trunk's core, pixels ("lightning-initial-thickness").
    double GetInitialThickness() const { return initialThickness; }
    double GetPerspectiveDistance() const { return perspectiveDistance; }
    // Longest trunk the generator makes, in segments; it stops there whatever the configuration.
    static constexpr int kMaxTrunkSegments = 65536;

private:
    // The up component of a point: the point in the camera's local Y-up frame.
    double Up(const Vector3& p) const;
    // |y| / height x max branch probability.
    double BranchProbability(double y) const;
    // Two angles deviating by up to the max segment angle from (a0, b0) (radians).
    void GetBranchAngles(double a0, double b0, double& a, double& b, RandomNumberGenerator* random) const;
    // p plus a step of random length along the new angles, in world axes; the angles are returned.
    Vector3 GenerateSegment(const Vector3& p, double a0, double b0, double& a, double& b,
                            RandomNumberGenerator* random) const;
    void GenerateBranch(double a0, double b0, double branchThickness, const Vector3& start, int count,
                        LightningBranch* branch, RandomNumberGenerator* random);
    void DeleteBranches();
    // Milliseconds of the conditions' timer (0 without one).
    static unsigned int Now(const Atmosphere& atmosphere);
    void ReadDischargeKeys();

    double flicker = 1.0;
    double fade = 1.0;
    float fogAlpha = 1.0f;
    double initialThickness = 3.0;
    int maxSegmentsPerBranch = 30;
    double maxSegmentLength = 50;  // world units
    double maxSegmentAngle = 50;   // degrees
    double maxBranchProbability = 0.15;
    double minBranchThickness = 0.3;  // fraction of the initial thickness
    double maxBranchThickness = 0.5;  // fraction of the initial thickness
    double thicknessReduction = 0.8;
    double maxDischargePeriod = 20000;   // ms
    double perspectiveDistance = 50000;  // world units
    bool hdr = false;
    bool switchedOn = false;
    unsigned int strikeStart = 0;
    unsigned int nextStrike = 0;
    int dischargeDuration = 500;  // ms
    bool striking = false;
    bool cloudLit = false;
    double height = 0;
    Vector3 offset;
    Vector3 startPoint;
    Vector3 endPoint;
    Cloud* cloud = nullptr;
    NbVector<LightningBranch*> branches;
    LightningParameters* parameters = nullptr;
    // Camera basis used while generating (the context camera's, identity without one).
    Matrix3 generateBasis;
    Matrix3 generateInverseBasis;
    // Context whose pool the branches take their vertex buffers from, while generating.
    ThreadCameraStreamData* generateContext = nullptr;
};

}  // namespace Nimbara
