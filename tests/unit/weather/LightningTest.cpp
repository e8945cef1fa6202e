// Lightning bolts on the recording fake renderer: the branch tree, strike timing per discharge
// mode, the layer's listeners, the distance to the trunk, the shared parameters and drawing.
#include "../clouds/TestLayer.h"
#include "../frame/FrameFixture.h"

#include <Nimbara/MillisecondTimer.h>
#include <Nimbara/RandomNumberGenerator.h>

#include "clouds/BillboardRenderingParameters.h"
#include "core/Camera.h"
#include "renderer/VertexBuffer.h"
#include "weather/Lightning.h"
#include "weather/LightningBranch.h"
#include "weather/LightningParameters.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace Nimbara;

namespace NimbaraTest {
namespace {

// A host clock the test moves by hand.
class ScriptedTimer : public MillisecondTimer
{
public:
    unsigned int GetMilliseconds() const override { return now; }
    unsigned int now = 0;
};

// Always the same number: 0.5 makes straight-down segments of half the longest length and no
// branches; 0 makes segments of no length.
class ConstantRandom : public RandomNumberGenerator
{
public:
    explicit ConstantRandom(double u) : value(u) {}
    float UniformRandomFloat() override { return static_cast<float>(value); }
    double UniformRandomDouble() override
    {
        ++draws;
        return value;
    }
    unsigned int UniformRandomIntRange(unsigned int a, unsigned int) override { return a; }
    void SetSeed(int) override {}
    double value;
    int draws = 0;
};

class StormLayer : public TestLayer
{
public:
    using TestLayer::TestLayer;
    int GetLightningDischargeMode() override { return mode; }
    int mode = 0;
};

class RecordingListener : public LightningListener
{
public:
    void LightningStruck(double x, double y, double z) override { strikes.push_back(Vector3(x, y, z)); }
    std::vector<Vector3> strikes;
};

class LightningTest : public FrameTest
{
protected:
    void TearDown() override
    {
        bolts.clear();
        cloud.reset();
        layer.reset();
        Atmosphere::enableHDR = false;
        FrameTest::TearDown();
        EXPECT_EQ(LightningParameters::GetReferenceCount(), 0);
    }

    // An initialised atmosphere on the scripted clock, a storm layer with one cloud at
    // (0, 1000, 0) whose strikes `listener` hears.
    void StartStorm(const std::string& config = "x = 1\n")
    {
        Start(config);
        atmosphere->GetConditions()->SetMillisecondTimer(&timer);
        layer = std::make_unique<StormLayer>(atmosphere.get());
        layer->AddLightningListener(&listener);
        cloud = std::make_unique<TestCloud>(layer.get(), 0.5, 300, 400, 1200);
        cloud->SetWorldPosition(Vector3(0, 1000, 0));
    }

    // A bolt of the cloud; with random 0.5 it is a straight trunk of 25-unit segments.
    Lightning* MakeBolt(double height, const Vector3& offset, RandomNumberGenerator* random,
                        ThreadCameraStreamData* in = nullptr)
    {
        bolts.push_back(std::make_unique<Lightning>(cloud.get(), height, offset, random, in ? in : context));
        return bolts.back().get();
    }

    unsigned int Visit(Lightning* bolt, unsigned int now)
    {
        timer.now = now;
        bolt->Visit(1, *atmosphere, context);
        return now;
    }

    // The DrawLineStrip (or DrawAALines) calls from `from` on: colour text and width.
    std::vector<std::pair<std::string, double>> Lines(const std::string& name, size_t from = 0) const
    {
        std::vector<std::pair<std::string, double>> lines;
        for (size_t i = from; i < log.calls.size(); ++i) {
            const NimbaraFake::FakeCall& call = log.calls[i];
            if (call.name != name)
                continue;
            if (name == "DrawLineStrip")
                lines.push_back({call.args[1], std::stod(call.args[3])});
            else
                lines.push_back({call.args[0], std::stod(call.args[1])});
        }
        return lines;
    }

    ScriptedTimer timer;
    RecordingListener listener;
    std::unique_ptr<StormLayer> layer;
    std::unique_ptr<TestCloud> cloud;
    std::vector<std::unique_ptr<Lightning>> bolts;
};

// Branches -----------------------------------------------------------------------------------------

std::vector<std::vector<Vector3>> Shape(const Lightning& bolt)
{
    std::vector<std::vector<Vector3>> shape;
    for (const LightningBranch* branch : bolt.GetBranches())
        shape.emplace_back(branch->GetPoints().begin(), branch->GetPoints().end());
    return shape;
}

bool SameShape(const std::vector<std::vector<Vector3>>& a, const std::vector<std::vector<Vector3>>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].size() != b[i].size())
            return false;
        for (size_t j = 0; j < a[i].size(); ++j)
            if (a[i][j].x != b[i][j].x || a[i][j].y != b[i][j].y || a[i][j].z != b[i][j].z)
                return false;
    }
    return true;
}

TEST_F(LightningTest, GeneratesTheSameTreePerSeedWithinTheDepth)
{
    StartStorm();
    const double height = 3000;
    DefaultRandomNumberGenerator first, second, other;
    first.SetSeed(7);
    second.SetSeed(7);
    other.SetSeed(8);
    Lightning* bolt = MakeBolt(height, Vector3(0, 0, 0), &first);
    Lightning* again = MakeBolt(height, Vector3(0, 0, 0), &second);
    Lightning* different = MakeBolt(height, Vector3(0, 0, 0), &other);
    EXPECT_TRUE(SameShape(Shape(*bolt), Shape(*again)));
    EXPECT_FALSE(SameShape(Shape(*bolt), Shape(*different)));

    // Identity camera basis: the up component is y. Side branches end at their first point below
    // the depth, which may itself start a segment below it.
    const double longest = 50;
    const NbVector<LightningBranch*>& branches = bolt->GetBranches();
    ASSERT_GT(branches.size(), 1u) << "a 3000-unit bolt of seed 7 has side branches";
    for (size_t i = 0; i < branches.size(); ++i) {
        const LightningBranch* branch = branches[i];
        const bool trunk = i + 1 == branches.size();
        EXPECT_EQ(branch->IsMainBranch(), trunk);
        for (const Vector3& p : branch->GetPoints())
            EXPECT_GE(p.y, -height - 2 * longest);
        // Side branches: 0.3 to 0.5 of the initial thickness 3, sub-branches 0.8 of their parent.
        if (trunk)
            EXPECT_EQ(branch->GetThickness(), 3.0);
        else
            EXPECT_LE(branch->GetThickness(), 1.5);
        EXPECT_GT(branch->GetThickness(), 0.0);
        // Built once after generation, one vertex per point.
        EXPECT_FALSE(branch->IsDirty());
        ASSERT_NE(branch->GetVertexBuffer(), nullptr);
        EXPECT_EQ(branch->GetVertexBuffer()->GetCount(), static_cast<int>(branch->GetPoints().size()));
    }
    const NbVector<Vector3>& trunk = branches.back()->GetPoints();
    EXPECT_EQ(trunk.front().x, 0.0);
    EXPECT_EQ(trunk.front().y, 0.0);
    for (size_t j = 0; j + 1 < trunk.size(); ++j)
        EXPECT_GT(trunk[j].y, -height);
    EXPECT_LE(trunk.back().y, -height);
    EXPECT_EQ(bolt->GetEndPoint().y, trunk.back().y);
    EXPECT_EQ(bolt->GetStartPoint().y, 0.0);
}

TEST_F(LightningTest, ShortAndEndlessTrunks)
{
    StartStorm();
    // No depth: the trunk is its origin alone and nothing branches.
    ConstantRandom half(0.5);
    Lightning* flat = MakeBolt(0, Vector3(5, 0, 0), &half);
    ASSERT_EQ(flat->GetBranches().size(), 1u);
    EXPECT_EQ(flat->GetBranches()[0]->GetPoints().size(), 1u);
    EXPECT_EQ(half.draws, 0);

    // Straight segments of 25 units: 100 units down in four segments; branching is checked at the
    // upper end of each segment and never reaches 0.5.
    Lightning* straight = MakeBolt(100, Vector3(0, 0, 0), &half);
    ASSERT_EQ(straight->GetBranches().size(), 1u);
    const NbVector<Vector3>& points = straight->GetBranches()[0]->GetPoints();
    ASSERT_EQ(points.size(), 5u);
    for (size_t j = 0; j < points.size(); ++j) {
        EXPECT_NEAR(points[j].x, 0, 1e-12);
        EXPECT_NEAR(points[j].y, -25.0 * static_cast<double>(j), 1e-9);
    }

    // Segments of no length never get down: the trunk stops at its segment limit instead of
    // looping for ever.
    ConstantRandom zero(0);
    Lightning* stuck = MakeBolt(100, Vector3(0, 0, 0), &zero);
    ASSERT_FALSE(stuck->GetBranches().empty());
    EXPECT_EQ(stuck->GetBranches().back()->GetPoints().size(), static_cast<size_t>(Lightning::kMaxTrunkSegments) + 1);
}

TEST_F(LightningTest, StartsIdleDrawingInFrontOfItsCloud)
{
    StartStorm();
    ConstantRandom half(0.5);
    Lightning* bolt = MakeBolt(100, Vector3(10, -20, 30), &half);
    EXPECT_FALSE(bolt->IsStriking());
    EXPECT_FALSE(bolt->GetCloudLit());
    EXPECT_EQ(bolt->GetNextStrike(), 0u);
    EXPECT_NEAR(bolt->sortBias, -std::sqrt(300.0 * 300 + 400 * 400 + 1200 * 1200), 1e-9);
    const Vector3 world = bolt->GetWorldPosition(context);
    EXPECT_EQ(world.y, 980.0);
    EXPECT_EQ(world.z, 30.0);
    // The middle of the bolt, half its height below the origin.
    EXPECT_EQ(bolt->GetSortPosition(nullptr, context).y, 930.0);
    bolt->SetCloudLit(true);
    EXPECT_TRUE(bolt->IsCloudLit());
}

// Strike timing ------------------------------------------------------------------------------------

TEST_F(LightningTest, StrikesPerDischargeMode)
{
    enum Op { kVisit, kForceOn, kForceOff, kVisitPass0 };
    struct Step {
        Op op;
        unsigned int now;
        bool striking;   // after the step
        size_t strikes;  // listener calls so far
    };
    struct Case {
        const char* name;
        int mode;
        std::vector<Step> steps;
    };
    // Modes that only strike when forced; a strike is visible for 500 ms.
    const Case cases[] = {
        {"fire on and off",
         1,
         {{kVisit, 1000, false, 0},
          {kVisit, 50000, false, 0},  // never strikes by itself
          {kForceOn, 60000, false, 0},
          {kVisit, 60000, true, 1},
          {kVisit, 90000, true, 1},  // stays on
          {kForceOff, 95000, true, 1},
          {kVisit, 95000, false, 2}}},  // listeners hear the switch-off too
        {"fire and forget",
         2,
         {{kVisit, 1000, false, 0},
          {kVisit, 50000, false, 0},
          {kForceOn, 60000, false, 0},
          {kVisit, 60000, true, 1},
          {kVisit, 60499, true, 1},
          {kVisit, 60500, false, 1},
          {kVisit, 90000, false, 1},      // once per ForceStrike
          {kForceOff, 100000, false, 1},  // `on` means nothing here
          {kVisit, 100001, true, 2}}},
        {"no lightning (as fire and forget)",
         3,
         {{kVisit, 1000, false, 0}, {kForceOn, 2000, false, 0}, {kVisit, 2000, true, 1}, {kVisit, 2500, false, 1}}},
        {"forced strike too old",
         2,
         {{kVisit, 1000, false, 0},
          {kForceOn, 2000, false, 0},
          {kVisit, 22001, false, 0},  // 20001 ms late: dropped
          {kVisit, 30000, false, 0},
          {kForceOn, 31000, false, 0},
          {kVisit, 31000, true, 1}}},
    };
    StartStorm();
    ConstantRandom half(0.5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        layer->mode = c.mode;
        listener.strikes.clear();
        Lightning* bolt = MakeBolt(100, Vector3(0, 0, 0), &half);
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.now);
            timer.now = step.now;
            if (step.op == kVisit)
                bolt->Visit(1, *atmosphere, context);
            else if (step.op == kVisitPass0)
                bolt->Visit(0, *atmosphere, context);
            else
                bolt->ForceStrike(*atmosphere, step.op == kForceOn);
            EXPECT_EQ(bolt->IsStriking(), step.striking);
            EXPECT_EQ(listener.strikes.size(), step.strikes);
        }
    }
}

// The automatic mode draws its intervals from the atmosphere's generator; a generator of the same
// seed tells what they are.
class AutomaticLightningTest : public LightningTest
{
protected:
    void StartSeeded()
    {
        StartStorm();
        atmosphere->GetRandomNumberGenerator()->SetSeed(12);
        reference.SetSeed(12);
    }
    // The next interval, ms, of a 20000 ms period.
    unsigned int Interval()
    {
        return static_cast<unsigned int>(static_cast<int>(reference.UniformRandomDouble() * 20000));
    }

    DefaultRandomNumberGenerator reference;
    ConstantRandom half{0.5};
};

TEST_F(AutomaticLightningTest, StrikesAtRandomIntervalsAndDropsOverdueStrikes)
{
    StartSeeded();
    layer->mode = 0;
    Lightning* bolt = MakeBolt(100, Vector3(0, 0, 0), &half);
    struct Step {
        unsigned int now;
        bool striking;
        size_t strikes;
    };
    auto check = [&](const Step& step) {
        SCOPED_TRACE(step.now);
        Visit(bolt, step.now);
        EXPECT_EQ(bolt->IsStriking(), step.striking);
        EXPECT_EQ(listener.strikes.size(), step.strikes);
    };
    // The first visit only schedules.
    const unsigned int first = 1000 + Interval();
    ASSERT_GT(first, 1001u);
    check({1000, false, 0});
    EXPECT_EQ(bolt->GetNextStrike(), first);
    check({first - 1, false, 0});
    // Pass 0 does nothing.
    timer.now = first;
    bolt->Visit(0, *atmosphere, context);
    EXPECT_EQ(listener.strikes.size(), 0u);
    const unsigned int second = first + Interval();
    check({first, true, 1});
    EXPECT_EQ(bolt->GetNextStrike(), second);
    check({first + 499, true, 1});
    check({first + 500, false, 1});
    const unsigned int third = second + Interval();
    check({second, true, 2});
    // More than one period overdue: dropped and rescheduled, the visible state left as it was.
    const unsigned int late = third + 20001;
    const unsigned int fourth = late + Interval();
    check({late, true, 2});
    EXPECT_EQ(bolt->GetNextStrike(), fourth);
    check({fourth, true, 3});
    check({fourth + 500, false, 3});
}

TEST_F(LightningTest, FireOnAndOffStartsADischargeAtEverySwitchOn)
{
    StartStorm();
    ConstantRandom half(0.5);
    layer->mode = 1;
    Lightning* bolt = MakeBolt(100, Vector3(0, 0, 0), &half);
    Visit(bolt, 1000);
    // Switched on long after the bolt was made: the discharge starts at the switch-on, with the
    // branches fully visible and the trunk at full flicker.
    for (const unsigned int on : {30000u, 90000u}) {
        timer.now = on;
        bolt->ForceStrike(*atmosphere, true);
        Visit(bolt, on);
        ASSERT_TRUE(bolt->IsStriking());
        EXPECT_EQ(bolt->GetStrikeStart(), on);
        bolt->Draw(1, *atmosphere, context);
        EXPECT_EQ(bolt->GetFade(), 1.0);
        EXPECT_EQ(bolt->GetFlicker(), 1.0);
        // Still on after the discharge: the branches have faded, the trunk glows on.
        timer.now = on + 2000;
        Visit(bolt, timer.now);
        EXPECT_TRUE(bolt->IsStriking());
        bolt->Draw(1, *atmosphere, context);
        EXPECT_EQ(bolt->GetFade(), 0.0);
        EXPECT_NEAR(bolt->GetFlicker(), 0.5, 1e-3);
        timer.now = on + 3000;
        bolt->ForceStrike(*atmosphere, false);
        Visit(bolt, timer.now);
        EXPECT_FALSE(bolt->IsStriking());
    }
}

TEST_F(AutomaticLightningTest, ResetAndClockGoingBack)
{
    StartSeeded();
    layer->mode = 0;
    Lightning* bolt = MakeBolt(100, Vector3(0, 0, 0), &half);
    Visit(bolt, 1000);
    EXPECT_EQ(bolt->GetNextStrike(), 1000 + Interval());
    // No strike pending: the next visit schedules afresh and fires nothing.
    bolt->ResetStrikeTime();
    EXPECT_EQ(bolt->GetNextStrike(), 0u);
    const unsigned int strike = 30000 + Interval();
    Visit(bolt, 30000);
    EXPECT_EQ(bolt->GetNextStrike(), strike);
    EXPECT_TRUE(listener.strikes.empty());
    const unsigned int after = strike + Interval();
    Visit(bolt, strike);
    EXPECT_EQ(listener.strikes.size(), 1u);
    EXPECT_EQ(bolt->GetNextStrike(), after);
    // The clock went back before the strike start: timing restarts from the new time, and the
    // next strike is scheduled from there.
    const unsigned int restart = 500 + Interval();
    Visit(bolt, 500);
    EXPECT_EQ(bolt->GetStrikeStart(), 500u);
    EXPECT_EQ(bolt->GetNextStrike(), restart);
    EXPECT_EQ(listener.strikes.size(), 1u);
}

TEST_F(AutomaticLightningTest, ExtremeDischargeSettingsStayDefined)
{
    // A period beyond the millisecond range schedules at the end of that range; a discharge of no
    // length has faded at once instead of dividing by zero.
    StartStorm("lightning-max-discharge-period = 1e12\nlightning-discharge-ms = 0\n");
    atmosphere->GetRandomNumberGenerator()->SetSeed(12);
    reference.SetSeed(12);
    const double u = reference.UniformRandomDouble();
    ASSERT_GT(u * 1e12, 2147483647.0);
    layer->mode = 0;
    Lightning* bolt = MakeBolt(100, Vector3(0, 0, 0), &half);
    Visit(bolt, 1000);
    EXPECT_EQ(bolt->GetNextStrike(), 1000u + 2147483647u);

    layer->mode = 1;
    Lightning* held = MakeBolt(100, Vector3(0, 0, 0), &half);
    Visit(held, 1000);
    timer.now = 2000;
    held->ForceStrike(*atmosphere, true);
    Visit(held, 2000);
    ASSERT_TRUE(held->IsStriking());
    held->Draw(1, *atmosphere, context);
    EXPECT_EQ(held->GetFade(), 0.0);
}

TEST_F(LightningTest, ListenersHearTheWorldPositionOfEachStrike)
{
    StartStorm();
    RecordingListener second;
    layer->AddLightningListener(&second);
    layer->mode = 2;
    ConstantRandom half(0.5);
    Lightning* bolt = MakeBolt(100, Vector3(10, -20, 30), &half);
    Visit(bolt, 1000);
    cloud->SetWorldPosition(Vector3(-500, 2000, 7));
    timer.now = 2000;
    bolt->ForceStrike(*atmosphere, true);
    Visit(bolt, 2000);
    ASSERT_EQ(listener.strikes.size(), 1u);
    ASSERT_EQ(second.strikes.size(), 1u);
    EXPECT_EQ(listener.strikes[0].x, -490.0);
    EXPECT_EQ(listener.strikes[0].y, 1980.0);
    EXPECT_EQ(listener.strikes[0].z, 37.0);
    EXPECT_EQ(second.strikes[0].y, 1980.0);
}

// Distance ------------------------------------------------------------------------------------------

TEST_F(LightningTest, DistanceToTheTrunkSegment)
{
    StartStorm();
    ConstantRandom half(0.5);
    // Trunk from offset (10, 0, 0) to (10, -100, 0), in cloud-relative coordinates.
    Lightning* bolt = MakeBolt(100, Vector3(10, 0, 0), &half);
    Lightning* point = MakeBolt(0, Vector3(10, 0, 0), &half);
    struct Case {
        Lightning* bolt;
        Vector3 p;
        double expected;
    };
    const Case cases[] = {
        {bolt, Vector3(10, 0, 0), 0},      // start point
        {bolt, Vector3(10, -100, 0), 0},   // end point
        {bolt, Vector3(10, 10, 0), 10},    // beyond the start
        {bolt, Vector3(10, -130, 0), 30},  // beyond the end
        {bolt, Vector3(13, -50, 4), 5},    // beside the middle
        {bolt, Vector3(13, 4, 0), 5},      // off the start, diagonally
        {point, Vector3(13, 4, 0), 5},     // a bolt of no length: its one point
        {point, Vector3(10, 0, 0), 0},
    };
    for (const Case& c : cases) {
        const double d = c.bolt->GetDistance(c.p);
        EXPECT_NEAR(d, c.expected, 1e-9) << c.p.x << "," << c.p.y << "," << c.p.z;
        EXPECT_GE(d, 0.0);
    }
}

// Shared parameters --------------------------------------------------------------------------------

TEST_F(LightningTest, BoltsOfTwoContextsShareOneParameterSet)
{
    StartStorm("lightning-glow-width = 2\nlightning-color-r = 0.5\nlightning-glow-color-a = 0.25\n"
               "lightning-hdr-boost = 10\n");
    ASSERT_EQ(LightningParameters::GetShared(), nullptr);
    ThreadCameraStreamData other(true, 1.0, false);
    ConstantRandom half(0.5);
    auto first = std::make_unique<Lightning>(cloud.get(), 100, Vector3(), &half, context);
    auto second = std::make_unique<Lightning>(cloud.get(), 100, Vector3(), &half, &other);
    LightningParameters* shared = LightningParameters::GetShared();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(first->GetParameters(), shared);
    EXPECT_EQ(second->GetParameters(), shared);
    EXPECT_EQ(LightningParameters::GetReferenceCount(), 2);
    EXPECT_EQ(shared->glowWidth, 2.0);
    EXPECT_EQ(shared->lightningColor.r, 0.5f);
    EXPECT_EQ(shared->lightningColor.g, 0.8f);
    EXPECT_EQ(first->GetGlowColor().a, 0.25f);
    // The colour the cloud lights its voxels with is the glow colour, not the core colour.
    EXPECT_EQ(&first->GetColor(), &shared->glowColor);
    EXPECT_EQ(second->GetColor().a, 0.25f);
    EXPECT_EQ(shared->hdrBoost, 10.0f);
    // Not the Vulkan renderer: no line-width bounds.
    EXPECT_EQ(shared->lineWidthMinimum, -1.0f);
    EXPECT_EQ(shared->ClampLineWidth(123.0f), 123.0f);

    first.reset();
    EXPECT_EQ(LightningParameters::GetShared(), shared);
    EXPECT_EQ(LightningParameters::GetReferenceCount(), 1);
    second.reset();
    EXPECT_EQ(LightningParameters::GetShared(), nullptr);
    EXPECT_EQ(LightningParameters::GetReferenceCount(), 0);
}

TEST_F(LightningTest, VulkanLineWidthBounds)
{
    StartStorm();
    struct Case {
        const char* key;  // set before the case, null: nothing set
        const char* value;
        float width;
        float expected;
    };
    // In order: each key stays set for the cases after it.
    const Case cases[] = {
        {nullptr, nullptr, 0.0f, 0.0f},  // absent keys leave widths alone
        {nullptr, nullptr, 250.0f, 250.0f},
        {"vulkan-line-width-max", "8", 0.0f, 0.0f},
        {nullptr, nullptr, 20.0f, 8.0f},
        {"vulkan-line-width-min", "1", 0.5f, 1.0f},
        {nullptr, nullptr, 4.5f, 4.5f},
        {nullptr, nullptr, 20.0f, 8.0f},
        {"vulkan-line-width-min", "10", 4.5f, 10.0f},  // a minimum above the maximum wins
    };
    for (const Case& c : cases) {
        if (c.key)
            Configuration::Set(c.key, c.value);
        const LightningParameters vulkan(7);
        EXPECT_EQ(vulkan.ClampLineWidth(c.width), c.expected) << c.width;
        // The keys are not read for other renderers.
        const LightningParameters opengl(5);
        EXPECT_EQ(opengl.ClampLineWidth(c.width), c.width);
    }
}

// Drawing ------------------------------------------------------------------------------------------

TEST_F(LightningTest, DrawFadesAndSubmitsInPassOneOnly)
{
    StartStorm();
    layer->mode = 2;
    ConstantRandom half(0.5);
    Lightning* bolt = MakeBolt(100, Vector3(10, 0, 0), &half);
    Visit(bolt, 1000);

    // Not striking: nothing submitted.
    EXPECT_TRUE(bolt->Draw(1, *atmosphere, context));
    EXPECT_TRUE(renderer->GetBlendedObjects().empty());

    timer.now = 2000;
    bolt->ForceStrike(*atmosphere, true);
    Visit(bolt, 2000);
    ASSERT_TRUE(bolt->IsStriking());
    EXPECT_TRUE(bolt->Draw(0, *atmosphere, context));
    EXPECT_TRUE(renderer->GetBlendedObjects().empty());

    struct Case {
        unsigned int elapsed;  // ms since the strike start
    };
    for (const Case c : {Case{0}, Case{100}, Case{250}, Case{499}}) {
        renderer->ClearBlendedObjects();
        timer.now = 2000 + c.elapsed;
        Visit(bolt, timer.now);
        EXPECT_TRUE(bolt->Draw(1, *atmosphere, context));
        const double e = c.elapsed;
        const double flicker = std::min(1.0, std::max(0.0, std::cos(0.1 * e) / std::exp(0.005 * e) + 0.5));
        EXPECT_NEAR(bolt->GetFade(), 1 - e / 500, 1e-12) << e;
        EXPECT_NEAR(bolt->GetFlicker(), flicker, 1e-12) << e;
        ASSERT_EQ(renderer->GetBlendedObjects().size(), 1u);
        EXPECT_EQ(renderer->GetBlendedObjects()[0], bolt);
    }
    renderer->ClearBlendedObjects();

    // The discharge keys are read again at every draw (absent, they kept 500 and 20000 so far).
    EXPECT_EQ(bolt->GetDischargeDuration(), 500);
    Configuration::Set("lightning-discharge-ms", "2000");
    Configuration::Set("lightning-max-discharge-period", "1000");
    bolt->Draw(0, *atmosphere, context);
    EXPECT_EQ(bolt->GetDischargeDuration(), 2000);
    EXPECT_EQ(bolt->GetMaxDischargePeriod(), 1000.0);
}

class LightningDrawTest : public LightningTest
{
protected:
    // A straight 100-unit bolt 1000 units above the camera (at the origin), struck at 2000 and
    // drawn at 2000 + elapsed.
    Lightning* Strike(unsigned int elapsed, const Vector3& cloudPosition = Vector3(0, 1000, 0))
    {
        layer->mode = 2;
        cloud->SetWorldPosition(cloudPosition);
        Lightning* bolt = MakeBolt(100, Vector3(10, 0, 0), &half);
        Visit(bolt, 1000);
        timer.now = 2000;
        bolt->ForceStrike(*atmosphere, true);
        Visit(bolt, 2000);
        Visit(bolt, 2000 + elapsed);
        bolt->Draw(1, *atmosphere, context);
        return bolt;
    }
    size_t DrawBlended(Lightning* bolt)
    {
        const size_t from = log.calls.size();
        Camera* camera = context->GetCamera();
        bolt->DrawBlendedObject(atmosphere.get(), camera, camera, nullptr, nullptr, 0, context);
        return from;
    }
    static std::string Rgba(double r, double g, double b, double a)
    {
        auto n = [](double v) {
            std::ostringstream text;
            text.precision(9);
            text << static_cast<float>(v);
            return text.str();
        };
        return "rgba(" + n(r) + "," + n(g) + "," + n(b) + "," + n(a) + ")";
    }

    ConstantRandom half{0.5};
};

TEST_F(LightningDrawTest, DrawsGlowThenCoreThinnedWithDistance)
{
    StartStorm();
    Lightning* bolt = Strike(250);
    const size_t from = DrawBlended(bolt);
    const double flicker = bolt->GetFlicker();
    ASSERT_LT(flicker, 1.0);
    // The sort position (10, 950, 0) is this far from the camera; widths shrink by d / 50000.
    const double d = std::sqrt(10.0 * 10 + 950 * 950);
    const double scale = 1 - d / 50000;
    const auto lines = Lines("DrawLineStrip", from);
    // One trunk (a straight bolt does not branch): glow 1.5 x 3 wide, then the core 3 wide, both
    // at the trunk's flicker.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].first, Rgba(0.8, 0.8, 1.0, static_cast<float>(0.3f * static_cast<float>(flicker))));
    EXPECT_NEAR(lines[0].second, 4.5 * scale, 1e-5);
    EXPECT_EQ(lines[1].first, Rgba(0.8, 0.8, 1.0, static_cast<float>(flicker)));
    EXPECT_NEAR(lines[1].second, 3 * scale, 1e-5);
    EXPECT_TRUE(Lines("DrawAALines", from).empty());

    // The state around the lines: no shader, no lighting, eight texture units off, alpha
    // blending forced, the modelview moved to the bolt and restored, fog restored.
    const std::vector<std::string> names = log.Names(from);
    EXPECT_EQ(names.front(), "UnbindShader");
    EXPECT_EQ(std::count(names.begin(), names.end(), "DisableTexture"), 8);
    const NimbaraFake::FakeCall* blending = log.Last("EnableBlending");
    ASSERT_NE(blending, nullptr);
    EXPECT_EQ(blending->args[0], "4");
    EXPECT_EQ(blending->args[1], "5");
    std::vector<const NimbaraFake::FakeCall*> modelviews;
    for (size_t i = from; i < log.calls.size(); ++i)
        if (log.calls[i].name == "SetModelviewMatrix")
            modelviews.push_back(&log.calls[i]);
    ASSERT_EQ(modelviews.size(), 2u);
    ASSERT_EQ(modelviews[0]->values.size(), 16u);
    EXPECT_EQ(modelviews[0]->values[3], 10.0);
    EXPECT_EQ(modelviews[0]->values[7], 1000.0);
    EXPECT_EQ(modelviews[1]->values[7], 0.0);
    EXPECT_FALSE(renderer->GetFogEnabled());
}

TEST_F(LightningDrawTest, FallsBackToAntiAliasedLinesAndBoostsUnderHdr)
{
    StartStorm();
    Atmosphere::enableHDR = true;
    Lightning* bolt = Strike(0);
    EXPECT_TRUE(bolt->GetHDR());
    log.failing.insert("DrawLineStrip");
    const size_t from = DrawBlended(bolt);
    EXPECT_EQ(Lines("DrawLineStrip", from).size(), 2u);
    const auto lines = Lines("DrawAALines", from);
    ASSERT_EQ(lines.size(), 2u);
    // Flicker 1 at the strike start; red, green and blue times the HDR boost of 100.
    EXPECT_EQ(lines[0].first, Rgba(80, 80, 100, 0.3));
    EXPECT_EQ(lines[1].first, Rgba(80, 80, 100, 1));
    EXPECT_NEAR(lines[1].second, 3 * (1 - std::sqrt(10.0 * 10 + 950 * 950) / 50000), 1e-5);
}

TEST_F(LightningDrawTest, FadesInFogAndVanishesAtThePerspectiveDistance)
{
    StartStorm();
    // Fog alpha 1 - (f d)^2 with f d = 0.95.
    const double d = std::sqrt(10.0 * 10 + 950 * 950);
    context->GetBillboardRenderingParameters()->SetFogDensity(0.95 / d);
    Lightning* bolt = Strike(0);
    const size_t from = DrawBlended(bolt);
    EXPECT_NEAR(bolt->GetFogAlpha(), 1 - 0.95 * 0.95, 1e-6);
    const auto lines = Lines("DrawLineStrip", from);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].first, Rgba(0.8, 0.8, 1.0, bolt->GetFogAlpha()));

    // Beyond the perspective distance the lines have no width.
    context->GetBillboardRenderingParameters()->SetFogDensity(0);
    Lightning* far = Strike(0, Vector3(0, 60000, 0));
    const size_t farFrom = DrawBlended(far);
    for (const auto& line : Lines("DrawLineStrip", farFrom))
        EXPECT_EQ(line.second, 0.0);
}

}  // namespace
}  // namespace NimbaraTest
