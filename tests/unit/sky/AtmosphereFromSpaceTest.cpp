// The atmosphere seen from space against the recording fake renderer: the ring's geometry, the
// altitude and night-side fades, and the cameras for which nothing may be drawn.
#include "FrameFixture.h"

#include <Nimbara/Location.h>

#include "core/Camera.h"
#include "renderer/IndexBuffer.h"
#include "renderer/VertexBuffer.h"
#include "sky/AtmosphereFromSpace.h"
#include "sky/AtmosphereSegment.h"

#include <cmath>
#include <vector>

namespace {

using Nimbara::AtmosphereFromSpace;
using Nimbara::AtmosphereSegment;
using Nimbara::Vector3;
using Nimbara::Vertex;
using NimbaraFake::FakeCall;

constexpr double kEarthRadius = 6371000.0;  // metres, the default polar radius
constexpr double kScaleHeight = 8435.0;     // metres, the default scale height

class AtmosphereFromSpaceTest : public NimbaraTest::FrameTest
{
protected:
    // A camera at `position` (Earth-centred, metres) with the default orientation.
    void PlaceCamera(const Vector3& position)
    {
        Nimbara::Matrix4 modelview;
        modelview(0, 3) = -position.x;
        modelview(1, 3) = -position.y;
        modelview(2, 3) = -position.z;
        context->GetCamera()->SetModelviewMatrix(modelview);
    }
    std::vector<Vertex> Vertices(const AtmosphereSegment* segment)
    {
        std::vector<Vertex> vertices(static_cast<size_t>(segment->GetVertexBuffer()->GetCount()));
        EXPECT_TRUE(segment->GetVertexBuffer()->Get(0, vertices.data(), static_cast<int>(vertices.size())));
        return vertices;
    }
    std::vector<unsigned int> Indices(const AtmosphereSegment* segment)
    {
        const Nimbara::IndexBuffer* buffer = segment->GetIndexBuffer();
        auto* indexBuffer = const_cast<Nimbara::IndexBuffer*>(buffer);
        EXPECT_TRUE(indexBuffer->LockBuffer());
        const unsigned int* data = indexBuffer->GetIndices();
        std::vector<unsigned int> indices(data, data + buffer->GetCount());
        indexBuffer->UnlockBuffer();
        return indices;
    }
    size_t StripsDrawn(size_t from) const
    {
        size_t n = 0;
        for (size_t i = from; i < log.calls.size(); ++i)
            n += log.calls[i].name == "DrawStrip" ? 1 : 0;
        return n;
    }
    const FakeCall* LastConstant(const std::string& name) const
    {
        for (auto it = log.calls.rbegin(); it != log.calls.rend(); ++it)
            if (it->name == "SetConstantVector4" && it->args.size() > 1 && it->args[1] == name)
                return &*it;
        return nullptr;
    }
};

TEST_F(AtmosphereFromSpaceTest, TheRingIsTwentySegmentsOfEqualDensityRowsUpToTheAtmosphereHeight)
{
    Start();
    AtmosphereFromSpace space(atmosphere.get(), context);
    space.BuildGeometry();
    const auto& segments = space.GetSegments();
    ASSERT_EQ(segments.size(), 20u);

    const double brightness = 3.0;
    for (size_t i = 0; i < segments.size(); ++i) {
        SCOPED_TRACE("segment " + std::to_string(i));
        ASSERT_EQ(segments[i]->GetVertexBuffer()->GetCount(), 100);
        ASSERT_EQ(segments[i]->GetIndexBuffer()->GetCount(), 196);
        const std::vector<Vertex> vertices = Vertices(segments[i]);
        for (int r = 0; r < 10; ++r) {
            const Vertex& first = vertices[static_cast<size_t>(r * 10)];
            if (r == 9) {
                // The top row sits at the atmosphere height, where the spacing would be infinite.
                EXPECT_EQ(first.v, 1000000.0f);
            } else {
                // Equal density steps: rho = 1 - r/9. Heights carry the single-precision rounding of
                // (h + R) - R, about 0.5 m at R, so the density is good to 1e-4.
                EXPECT_NEAR(first.s, brightness * (1.0 - r / 9.0), 1e-4 * brightness) << "row " << r;
                EXPECT_NEAR(first.v, -kScaleHeight * std::log(1.0 - r / 9.0), 0.5) << "row " << r;
            }
            for (int j = 0; j < 10; ++j) {
                const Vertex& vertex = vertices[static_cast<size_t>(r * 10 + j)];
                const double theta = (static_cast<double>(i) + j / 9.0) * 2 * M_PI / 20;
                EXPECT_NEAR(vertex.u, theta, 1e-6);
                EXPECT_NEAR(vertex.x, std::cos(theta), 1e-6);
                EXPECT_NEAR(vertex.y, std::sin(theta), 1e-6);
                EXPECT_EQ(vertex.z, 0.0f);
                EXPECT_EQ(vertex.w, 1.0f);
                EXPECT_EQ(vertex.v, first.v);
            }
        }
        // Adjacent segments meet at the same angle.
        const std::vector<Vertex> next = Vertices(segments[(i + 1) % segments.size()]);
        const double seam = std::fmod(static_cast<double>(vertices[9].u), 2 * M_PI);
        EXPECT_NEAR(seam, i + 1 == segments.size() ? 0.0 : static_cast<double>(next[0].u), 1e-6);
    }

    // Strips of row pairs joined by two repeated indices.
    const std::vector<unsigned int> indices = Indices(segments[0]);
    const std::pair<size_t, unsigned int> expected[] = {{0, 0},   {1, 10},  {18, 9},  {19, 19},  {20, 19},
                                                        {21, 10}, {22, 10}, {23, 20}, {194, 89}, {195, 99}};
    for (const auto& [position, index] : expected)
        EXPECT_EQ(indices[position], index) << "at " << position;
    for (unsigned int index : indices)
        EXPECT_LT(index, 100u);
}

TEST_F(AtmosphereFromSpaceTest, ResolutionsTooSmallForAStripAreRefusedWithAMessage)
{
    const struct {
        const char* config;
        int lateral, vertical;
        bool buildable;  // one segment of these resolutions
    } cases[] = {{"atmosphere-segment-lateral-resolution = 1\n", 1, 10, false},
                 {"atmosphere-segment-vertical-resolution = 1\n", 10, 1, false},
                 {"atmosphere-segment-lateral-resolution = -4\n", -4, 10, false},
                 {"num-atmosphere-segments = 0\n", 10, 10, true},
                 // Counts beyond an int: refused at once, not overflowed nor allocated for hours.
                 {"atmosphere-segment-lateral-resolution = 100000\natmosphere-segment-vertical-resolution = 100000\n",
                  100000, 100000, false},
                 {"num-atmosphere-segments = 2000000000\n", 10, 10, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        Start(c.config);
        AtmosphereFromSpace space(atmosphere.get(), context);
        testing::internal::CaptureStderr();
        space.BuildGeometry();
        const std::string message = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(space.GetSegments().empty());
        EXPECT_NE(message.find("atmosphere from space not built"), std::string::npos) << message;

        const bool buildable = c.buildable;
        {
            AtmosphereSegment segment;
            EXPECT_EQ(segment.BuildGeometry(0, 1, 6371000, 8435, 1000000, c.lateral, c.vertical, 3, context),
                      buildable);
            EXPECT_EQ(segment.GetVertexBuffer() != nullptr, buildable);
        }
        atmosphere.reset();
    }
}

TEST_F(AtmosphereFromSpaceTest, TheRingFadesInBetweenOneAndTwoScaleHeights)
{
    Start();
    AtmosphereFromSpace space(atmosphere.get(), context);
    space.BuildGeometry();
    const struct {
        double altitude;  // metres
        bool drawn;
        double fade;
    } cases[] = {{8434.0, false, 0}, {8435.0, true, 0}, {12652.5, true, 0.5}, {16870.0, true, 1}, {400000.0, true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.altitude);
        PlaceCamera(Vector3(0, kEarthRadius + c.altitude, 0));
        const size_t from = log.calls.size();
        EXPECT_TRUE(
            space.Draw(Vector3(0, 1, 0), Vector3(), c.altitude, atmosphere.get(), context->GetCamera(), context));
        EXPECT_EQ(StripsDrawn(from), c.drawn ? 20u : 0u);
        if (!c.drawn) {
            EXPECT_EQ(log.calls.size(), from) << "nothing at all happens below one scale height";
            continue;
        }
        const FakeCall* fade = LastConstant("nb_fadeDistVec");
        ASSERT_NE(fade, nullptr);
        const double limb = std::sqrt(kEarthRadius * kEarthRadius -
                                      std::pow(kEarthRadius * kEarthRadius / (kEarthRadius + c.altitude), 2));
        EXPECT_NEAR(fade->values[0], 1000000.0 / kEarthRadius, 1e-7);
        EXPECT_NEAR(fade->values[1], c.fade, 1e-6);
        // The limb radius in single precision: a relative 1e-7.
        EXPECT_NEAR(fade->values[2], limb, limb * 1e-6);
    }
}

TEST_F(AtmosphereFromSpaceTest, CamerasWithoutALimbDrawNothing)
{
    Start();
    AtmosphereFromSpace space(atmosphere.get(), context);
    space.BuildGeometry();
    // At or inside the Earth's radius there is no limb (and sqrt(R^2 - t^2) no real value).
    const Vector3 positions[] = {Vector3(kEarthRadius, 0, 0), Vector3(0, kEarthRadius - 1, 0), Vector3(0, 0, 0)};
    for (const Vector3& position : positions) {
        PlaceCamera(position);
        const size_t from = log.calls.size();
        EXPECT_TRUE(space.Draw(Vector3(0, 1, 0), Vector3(), 100000.0, atmosphere.get(), context->GetCamera(), context));
        EXPECT_EQ(log.calls.size(), from) << position.x << " " << position.y;
    }
}

// Without a shader the ring is coloured on the processor. Camera on +x: the ring's plane is the
// y-z plane and the ring direction at angle u is (0, -cos u, sin u); with the sun along -z the dot
// product with the sun is w = -sin u, so the ring's upper half (sin u > 0) is on the night side.
TEST_F(AtmosphereFromSpaceTest, TheNightSideFadesOverTheFadeDistanceWithoutTheAltitudeFade)
{
    log.missingShaderFiles = {"Shaders/Atmosphere.cg", "Shaders/Atmosphere-noshadow.cg"};
    Start("atmosphere-brightness = 0.5\n");
    AtmosphereFromSpace space(atmosphere.get(), context);
    space.BuildGeometry();
    const double altitude = 12652.5;  // halfway through the fade-in: fade 0.5
    PlaceCamera(Vector3(kEarthRadius + altitude, 0, 0));
    ASSERT_TRUE(space.Draw(Vector3(0, 0, -2), Vector3(), altitude, atmosphere.get(), context->GetCamera(), context));

    const double ratio = 1000000.0 / kEarthRadius;
    const double limb =
        std::sqrt(kEarthRadius * kEarthRadius - std::pow(kEarthRadius * kEarthRadius / (kEarthRadius + altitude), 2));
    int night = 0, partial = 0;
    for (const AtmosphereSegment* segment : space.GetSegments()) {
        for (const Vertex& vertex : Vertices(segment)) {
            const double w = -std::sin(vertex.u);
            const double glow = w <= 0 ? std::max(0.0, 1.0 - (-w) / ratio) : 0.5;
            const double density = 0.5 * std::exp(-vertex.v / kScaleHeight);
            // Colours are single precision: 1e-5 of the unit range.
            EXPECT_NEAR(vertex.b, glow * density, 1e-5) << "u " << vertex.u;
            EXPECT_NEAR(vertex.r, 0.5 * glow * density, 1e-5);
            EXPECT_EQ(vertex.a, 1.0f);
            EXPECT_NEAR(std::hypot(vertex.x, vertex.y), limb + vertex.v, 1.0);
            night += w <= -ratio ? 1 : 0;
            partial += w < 0 && w > -ratio ? 1 : 0;
        }
    }
    EXPECT_GT(night, 0);
    EXPECT_GT(partial, 0);
}

TEST_F(AtmosphereFromSpaceTest, ACameraOnTheZAxisCollapsesTheRingWithoutNaN)
{
    log.missingShaderFiles = {"Shaders/Atmosphere.cg", "Shaders/Atmosphere-noshadow.cg"};
    Start();
    AtmosphereFromSpace space(atmosphere.get(), context);
    space.BuildGeometry();
    PlaceCamera(Vector3(0, 0, kEarthRadius + 100000.0));
    ASSERT_TRUE(space.Draw(Vector3(1, 0, 0), Vector3(), 100000.0, atmosphere.get(), context->GetCamera(), context));
    for (const AtmosphereSegment* segment : space.GetSegments())
        for (const Vertex& vertex : Vertices(segment))
            ASSERT_TRUE(std::isfinite(vertex.x) && std::isfinite(vertex.y) && std::isfinite(vertex.b));
}

TEST_F(AtmosphereFromSpaceTest, InitializeBuildsTheRingAndTheSkyPassDrawsItFromOrbit)
{
    Start();
    Nimbara::Location location;
    location.SetAltitude(100000.0);
    atmosphere->GetConditions()->SetLocation(location);
    const double modelview[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -(kEarthRadius + 100000.0), 0, 1};
    atmosphere->SetCameraMatrix(modelview);
    const size_t from = log.calls.size();
    ASSERT_TRUE(DrawSky());
    // After the ring's constants and inside its own state bracket: 20 segments of 196 indices.
    size_t ring = from;
    while (ring < log.calls.size() &&
           !(log.calls[ring].name == "SetConstantVector4" && log.calls[ring].args[1] == "nb_fadeDistVec"))
        ++ring;
    ASSERT_LT(ring, log.calls.size()) << "the ring's constants were set";
    EXPECT_NEAR(log.calls[ring].values[1], 1.0, 1e-6) << "full fade at 100 km";
    std::vector<std::string> strips;
    for (size_t i = ring; i < log.calls.size() && log.calls[i].name != "PopAllState"; ++i)
        if (log.calls[i].name == "DrawStrip")
            strips.push_back(log.calls[i].args[2]);
    EXPECT_EQ(strips, std::vector<std::string>(20, "196"));
}

}  // namespace
