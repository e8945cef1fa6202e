// The billboard shader set and its constants against the recording fake renderer: the file and
// define list of each variant, the constants looked up per renderer type, the fog colour boost
// setting, deletion of both programs, and the values SetupBillboardShader sends by location or by
// name.
#include "BillboardFixture.h"

#include <Nimbara/Configuration.h>

#include "billboards/BillboardShader.h"
#include "clouds/BillboardRenderingParameters.h"
#include "core/Camera.h"

#include <map>
#include <string>
#include <vector>

using Nimbara::BillboardShader;
using Nimbara::BillboardShaderConstantLocations;
using NimbaraFake::Args;
using NimbaraFake::FakeRendererLog;

namespace NimbaraTest {
namespace {

// Holds the two helpers around a recorded log. They take the log as an argument because each case
// runs against one of its own, with its own renderer type.
class BillboardShaderTest : public BillboardTest
{
protected:
    // Every billboard constant gets a location of its own: 200, 201, ... in record order.
    static void KnowTheConstants(FakeRendererLog& rendererLog)
    {
        // A constant's location is 200 plus its place in kNames, which is how the tests below
        // arrive at their numbers: place 6 is expected at 206. The log must be filled before the
        // shaders are made, since they look the locations up then.
        for (int i = 0; i < BillboardShaderConstantLocations::kCount; ++i)
            rendererLog.constantLocations[BillboardShaderConstantLocations::kNames[i]] = 200 + i;
    }
    // The four values of every vector constant sent, by name or by location (as "@<location>").
    static std::map<std::string, std::vector<double>> Vectors(const FakeRendererLog& rendererLog)
    {
        // Calls are replayed in order, so a constant sent twice keeps its last values. The "@"
        // keeps keys made from locations apart from keys made from names.
        std::map<std::string, std::vector<double>> sent;
        for (const NimbaraFake::FakeCall& call : rendererLog.calls) {
            if (call.name == "SetConstantVector4")
                sent[call.args.at(1)] = call.values;
            else if (call.name == "SetConstantVector4AtLocation")
                sent["@" + call.args.at(1)] = call.values;
        }
        return sent;
    }
};

TEST_F(BillboardShaderTest, EachVariantLoadsItsDefinesAndLooksUpItsConstants)
{
    struct Case {
        int type;
        bool byLocation;
    };
    // Type 2 is the one that gets no location record; its constants are set by name instead.
    const Case cases[] = {{5, true}, {0, true}, {7, true}, {2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type);
        FakeRendererLog caseLog;
        KnowTheConstants(caseLog);
        MakeContext(caseLog, c.type);
        Nimbara::Configuration::Clear();
        Nimbara::Configuration::Set("billboard-fog-color-boost", "1.5");
        // Removes the calls of the context's creation. The constant locations have to survive
        // this, as the lookups below still expect them.
        caseLog.Clear();
        // The order of these two requests matters: it decides the order of the loads and the
        // shader names expected at the end.
        BillboardShader* plain = context->GetBillboardShader();
        BillboardShader* instanced = context->GetInstancedBillboardShader();
        ASSERT_NE(plain, nullptr);
        ASSERT_NE(instanced, nullptr);
        EXPECT_EQ(context->GetBillboardShader(), plain);  // made once
        EXPECT_FALSE(plain->IsInstanced());
        EXPECT_TRUE(instanced->IsInstanced());

        std::vector<Args> loads;
        // Argument 0 is the file and argument 4 the define list; the two variants share a file and
        // differ in one define.
        for (const NimbaraFake::FakeCall& call : caseLog.calls)
            if (call.name == "LoadShaderFromFile")
                loads.push_back({call.args.at(0), call.args.at(4)});
        EXPECT_EQ(loads, (std::vector<Args>{{"Shaders/Billboard.cg", "[]"},
                                            {"Shaders/Billboard.cg", "[BILLBOARD_SHADER_INSTANCED]"}}));
        // Eleven constants for each of the two shaders make 22 lookups.
        EXPECT_EQ(caseLog.Count("GetConstantLocation"), c.byLocation ? 22u : 0u);
        EXPECT_EQ(plain->GetConstantLocations() != nullptr, c.byLocation);
        if (c.byLocation) {
            const BillboardShaderConstantLocations* at = instanced->GetConstantLocations();
            EXPECT_EQ(at->modelView, 200);
            EXPECT_EQ(at->billboardColor, 206);
            EXPECT_EQ(at->forceDepth, 210);
        }
        EXPECT_FLOAT_EQ(context->GetBillboardRenderingParameters()->GetFogColorBoost(), 1.5f);

        // Deletes both programs, in the order they were made. `plain` and `instanced` are not used
        // after this.
        context->ReleaseShaders();
        std::vector<std::string> deleted;
        for (const NimbaraFake::FakeCall& call : caseLog.calls)
            if (call.name == "DeleteShader")
                deleted.push_back(call.args.at(0));
        EXPECT_EQ(deleted, (std::vector<std::string>{"shader1", "shader2"}));
        // The context records into caseLog, so it goes before the log leaves scope.
        context.reset();
    }
}

TEST_F(BillboardShaderTest, SetupSendsTheSameValuesByLocationAndByName)
{
    struct Case {
        int type;
        bool byLocation;
        bool forceDepth;
    };
    const Case cases[] = {{5, true, false}, {2, false, false}, {7, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type);
        FakeRendererLog caseLog;
        KnowTheConstants(caseLog);
        // This far depth value is expected back as the second component of nb_forceDepth.
        caseLog.depthRange[1] = 0.75f;
        MakeContext(caseLog, c.type);
        Nimbara::BillboardRenderingParameters* parameters = context->GetBillboardRenderingParameters();
        parameters->SetFogColor(Nimbara::Color(0.25f, 0.5f, 0.75f, 1));
        parameters->SetFogDensity(0.125);
        parameters->SetFadeStartTime(1500);
        parameters->SetSpinEnabled(false);
        parameters->SetSoftness(2);
        // Fog has to be on before the set-up, which reports the earlier state through savedFog and
        // then switches fog off. The log is cleared in between, so the EnableFog found later is
        // the set-up's own.
        context->GetRenderer()->EnableFog(true);
        BillboardShader* shader = context->GetBillboardShader();
        Nimbara::Camera camera(true);
        const Nimbara::BillboardMatrix orientation{Nimbara::Matrix4()};
        const Nimbara::Vector3 outputScale(2, 3, 4);
        caseLog.Clear();
        {
            Nimbara::BillboardShadingUtilities utilities(shader->GetShader(), shader->GetConstantLocations(),
                                                         context.get());
            bool savedFog = false;
            utilities.SetupBillboardShader(0.5, &outputScale, false, 2500, &camera, &orientation, &savedFog,
                                           c.forceDepth);
            EXPECT_TRUE(savedFog);
            EXPECT_EQ(caseLog.Last("EnableFog")->args.at(0), "false");
            // The components are floats that the log keeps as doubles, so the expected values are
            // float literals as well; 0.1 as a double would not compare equal to 0.1f.
            utilities.SetShaderColor(Nimbara::Color(0.1f, 0.2f, 0.3f, 0.4f));
        }
        // Gives the key under which a constant was recorded: nb_fade with index 7 is "@207" by
        // location and "nb_fade" by name.
        auto key = [&](const char* name, int index) {
            return c.byLocation ? "@" + std::to_string(200 + index) : std::string(name);
        };
        // Looking up a constant that was not sent yields an empty vector, so its comparison fails
        // rather than passing unnoticed.
        auto sent = Vectors(caseLog);
        const double flip = c.type == 2 ? -1 : 1;
        EXPECT_EQ(sent[key("nb_flipTCoordsAndFogDensity", 4)], (std::vector<double>{flip, 0.125, flip, 1}));
        EXPECT_EQ(sent[key("nb_fogColor", 5)], (std::vector<double>{0.25, 0.5, 0.75, 1}));
        // The fade 0.5, then the times divided by 1000 at the end: 1500 becomes 1.5 and 2500
        // becomes 2.5.
        EXPECT_EQ(sent[key("nb_fade", 7)], (std::vector<double>{0.5, 1, 1.5, 2.5}));
        EXPECT_EQ(sent[key("nb_outputScale", 8)], (std::vector<double>{2, 3, 4, 1}));
        // The first value is 1 because spin is disabled; the third is the softness.
        EXPECT_EQ(sent[key("nb_noSpin", 9)], (std::vector<double>{1, 0, 2, 1}));
        // The last colour sent is the quad's; the set-up first sent the unset colour.
        EXPECT_EQ(sent[key("nb_billboardColor", 6)], (std::vector<double>{0.1f, 0.2f, 0.3f, 0.4f}));
        // Uses count, since operator[] would insert the missing key and hide that nothing was
        // sent.
        EXPECT_EQ(sent.count(key("nb_forceDepth", 10)), c.type == 7 ? 1u : 0u);
        if (c.type == 7) {
            EXPECT_EQ(sent[key("nb_forceDepth", 10)], (std::vector<double>{1, 0.75, 0, 1}));
        }
        context.reset();
    }
}

}  // namespace
}  // namespace NimbaraTest
