// The shader sets of a context against the recording fake renderer: which files each renderer type
// loads, which constants it looks up (by location or not at all), the sky's fallback to its simple
// shader, the lazy stratocumulus shaders, and that every loaded shader is deleted.

#include "../renderer/FakeRendererFixture.h"

#include "core/ThreadCameraStreamData.h"
#include "shaders/AtmosphereFromSpaceShader.h"
#include "shaders/CirrusShader.h"
#include "shaders/FlareShader.h"
#include "shaders/GlareShader.h"
#include "shaders/PrecipitationShaders.h"
#include "shaders/ScopedConstantPrep.h"
#include "shaders/SkyShaders.h"
#include "shaders/StarShader.h"
#include "shaders/StratocumulusShaders.h"
#include "shaders/StratusShader.h"

#include <set>
#include <string>
#include <vector>

using Nimbara::ThreadCameraStreamData;
using NimbaraFake::Args;
using NimbaraFake::FakeRendererLog;

namespace NimbaraTest {
namespace {

using Names = std::vector<std::string>;

class ShaderSetsTest : public FakeRendererTest
{
protected:
    // Every constant name of every record gets a location of its own (100, 101, ...), so a lookup
    // that happened shows as a value other than -1.
    static void KnowEveryConstant(FakeRendererLog& rendererLog)
    {
        int next = 100;
        // A name that several records share keeps the number it got first, so one name has one
        // location whichever record looks it up.
        auto add = [&](const char* const* names, int count) {
            for (int i = 0; i < count; ++i)
                if (!rendererLog.constantLocations.count(names[i]))
                    rendererLog.constantLocations[names[i]] = next++;
        };
        add(Nimbara::SkyShaderConstantLocations::kNames, Nimbara::SkyShaderConstantLocations::kCount);
        add(Nimbara::StratocumulusShaderConstantLocations::kNames,
            Nimbara::StratocumulusShaderConstantLocations::kCount);
        add(Nimbara::FlareShaderConstantLocations::kNames, Nimbara::FlareShaderConstantLocations::kCount);
        add(Nimbara::CirrusShaderConstantLocations::kNames, Nimbara::CirrusShaderConstantLocations::kCount);
        add(Nimbara::StratusShaderConstants::kNames, Nimbara::StratusShaderConstants::kCount);
        add(Nimbara::StarShaderConstantLocations::kNames, Nimbara::StarShaderConstantLocations::kCount);
        add(Nimbara::ParticleShaderConstantLocations::kNames, Nimbara::ParticleShaderConstantLocations::kCount);
    }
    // Using at() makes a misspelt name throw instead of passing for a location.
    static int Location(const FakeRendererLog& rendererLog, const char* name)
    {
        return rendererLog.constantLocations.at(name);
    }
    // The file names of every LoadShaderFromFile from call `from` on, in order.
    static Names LoadedFiles(const FakeRendererLog& rendererLog, size_t from = 0)
    {
        // Attempts are listed whether or not the load succeeded, so a retried or missing file
        // appears once per attempt.
        Names files;
        for (size_t i = from; i < rendererLog.calls.size(); ++i)
            if (rendererLog.calls[i].name == "LoadShaderFromFile")
                files.push_back(rendererLog.calls[i].args[0]);
        return files;
    }
    // A multiset ignores the order of deletion but keeps duplicates, so a handle deleted twice no
    // longer matches the expected labels.
    static std::multiset<std::string> DeletedShaders(const FakeRendererLog& rendererLog)
    {
        std::multiset<std::string> deleted;
        for (const NimbaraFake::FakeCall& call : rendererLog.calls)
            if (call.name == "DeleteShader")
                deleted.insert(call.args[0]);
        return deleted;
    }
    // "shader1" to "shader<count>": the labels the fake gave the shaders that loaded.
    static std::multiset<std::string> Labels(int count)
    {
        std::multiset<std::string> labels;
        for (int i = 1; i <= count; ++i)
            labels.insert("shader" + std::to_string(i));
        return labels;
    }
};

TEST_F(ShaderSetsTest, EachRendererLoadsItsFilesAndLooksUpItsConstants)
{
    // The order is that in which the getters are called further down: sky, stratocumulus, flare,
    // cirrus, stratus, stars, glare, atmosphere. The lists are compared as vectors, so moving a
    // getter call means moving its file here too.
    const Names common = {"Shaders/Sky-complex.cg",   "Shaders/Sky-Hosek-Wilkie.cg",
                          "Shaders/SkyHDR.cg",        "Shaders/Sky-Hosek-Wilkie-HDR.cg",
                          "Shaders/Stratocumulus.cg", "Shaders/StratocumulusHDR.cg",
                          "Shaders/Flare.cg",         "Shaders/CirrusHDR.cg",
                          "Shaders/Stratiform.cg",    "Shaders/Stars.cg",
                          "Shaders/Glare.cg",         "Shaders/Atmosphere.cg"};
    const Names instanced = {"Shaders/Particle-instanced.cg", "Shaders/Particle-instanced-sleet.cg",
                             "Shaders/Particle-instanced-snow.cg"};
    const Names plain = {"Shaders/Particle.cg"};
    struct Case {
        int type;
        bool gpuParticles;
        // For type 5 with GPU particles this stays empty in the table, and the loop fills in the
        // instanced files followed by the plain one. For type 7 without GPU particles empty is the
        // real expectation.
        Names particleFiles;
        bool byLocation;
        // Kept apart from byLocation because type 7 looks up the constants of the other sets but
        // not those of the flare.
        bool flareByLocation;
        bool skyForceDepth;
        size_t lookups;  // GetConstantLocation calls: each name of each filled record once
    };
    // Sky 4 x 30 (31 on Vulkan), stratocumulus 2 x 20, flare 4, cirrus 8, stratus 19, stars 10,
    // particles 3 x 7.
    const Case cases[] = {
        {5, true, {}, true, true, false, 120 + 40 + 4 + 8 + 19 + 10 + 21},
        {5, false, plain, true, true, false, 120 + 40 + 4 + 8 + 19 + 10},
        {0, true, plain, true, true, false, 120 + 40 + 4 + 8 + 19 + 10},
        {7, true, instanced, true, false, true, 124 + 40 + 8 + 19 + 10 + 21},
        {7, false, {}, true, false, true, 124 + 40 + 8 + 19 + 10},
        {0, false, plain, true, true, false, 120 + 40 + 4 + 8 + 19 + 10},
        {2, true, plain, false, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << ", GPU particles " << c.gpuParticles);
        // A log for each case makes the fake's labels start at shader1 again, which the deletion
        // check relies on. It is declared before the context because the context still writes to
        // it while being destroyed.
        FakeRendererLog caseLog;
        KnowEveryConstant(caseLog);
        // Failing this query is how a case without GPU particles is simulated; it has to be in
        // place before the renderer is initialized.
        if (!c.gpuParticles)
            caseLog.failing.insert("HasSSBOs");
        Names expectedFiles = common;
        Names particleFiles = c.particleFiles;
        // Type 5 loads the plain particle shader in addition to the instanced ones, and after
        // them.
        if (c.type == 5 && c.gpuParticles)
            particleFiles = {instanced[0], instanced[1], instanced[2], plain[0]};
        expectedFiles.insert(expectedFiles.end(), particleFiles.begin(), particleFiles.end());

        // Allocated on the heap so that the test can end the context at a chosen point and then
        // read what its destruction logged.
        auto* context = new ThreadCameraStreamData(true, 1.0, false);
        ASSERT_EQ(context->InitializeRenderer(c.type, true, &caseLog, false, {}), 0);
        // Start-up calls are dropped, so the file list and the lookup count below cover the shader
        // sets alone.
        caseLog.Clear();

        Nimbara::SkyShaders* sky = context->GetSkyShaders(false);
        ASSERT_NE(sky, nullptr);
        EXPECT_EQ(context->GetSkyShaders(true), sky);  // made once; the flag counts on creation only
        EXPECT_FALSE(sky->IsSimple());
        // Getting this set loads nothing yet; the two calls below trigger the loads, and their
        // order decides the order of the two files.
        Nimbara::StratocumulusShaders* stratocumulus = context->GetStratocumulusShaders();
        EXPECT_NE(stratocumulus->GetShader(), nullptr);
        EXPECT_NE(stratocumulus->GetHDRShader(), nullptr);
        Nimbara::FlareShader* flare = context->GetFlareShader();
        Nimbara::CirrusShader* cirrus = context->GetCirrusShader();
        Nimbara::StratusShader* stratus = context->GetStratusShader();
        Nimbara::StarShader* stars = context->GetStarShader();
        EXPECT_NE(context->GetGlareShader()->GetShader(), nullptr);
        EXPECT_NE(context->GetAtmosphereFromSpaceShader(true)->GetShader(), nullptr);
        // Requested last, which is why the particle files are appended to the end of the expected
        // list.
        Nimbara::PrecipitationShaders* precipitation = context->GetPrecipitationShaders();

        EXPECT_EQ(LoadedFiles(caseLog), expectedFiles);
        // The sky set was requested twice above, so a second fill of its records would raise this
        // count.
        EXPECT_EQ(caseLog.Count("GetConstantLocation"), c.lookups);

        // Sky records: every one filled, nb_forceDepth on Vulkan alone.
        for (int model : {0, 1})
            for (bool hdr : {false, true}) {
                // A record that was not filled stays stale, with a null shader and locations of
                // -1, as for type 2. Its shader is still loaded, so a stale record does not mean a
                // missing shader.
                const Nimbara::SkyShaderConstantLocations* record = sky->GetConstantLocations(model, hdr);
                EXPECT_EQ(record->stale, !c.byLocation);
                EXPECT_EQ(record->shader, c.byLocation ? sky->GetShader(model, hdr) : nullptr);
                EXPECT_EQ(record->modelViewProj, c.byLocation ? Location(caseLog, "nb_modelViewProj") : -1);
                EXPECT_EQ(record->forceDepth, c.skyForceDepth ? Location(caseLog, "nb_forceDepth") : -1);
            }
        // Each sky model has a shader of its own here; one handle for both would mean that the
        // simple shader or a wrong slot was in use.
        EXPECT_NE(sky->GetShader(0, false), sky->GetShader(1, false));
        EXPECT_EQ(stratocumulus->GetHDRConstantLocations()->roundCenter,
                  c.byLocation ? Location(caseLog, "nb_roundCenter") : -1);
        EXPECT_EQ(flare->GetConstantLocations()->outputScale,
                  c.flareByLocation ? Location(caseLog, "nb_outputScale") : -1);
        EXPECT_EQ(cirrus->GetConstantLocations()->textureOffset,
                  c.byLocation ? Location(caseLog, "nb_textureOffset") : -1);
        EXPECT_EQ(stratus->GetConstantLocations()->extinctionFactor,
                  c.byLocation ? Location(caseLog, "nb_extinctionFactor") : -1);
        EXPECT_EQ(stars->GetConstantLocations()->pointSize, c.byLocation ? Location(caseLog, "nb_pointSize") : -1);

        // Both conditions are needed: type 0 with GPU particles still gets the plain shader alone.
        const bool instancedLoaded = c.gpuParticles && (c.type == 5 || c.type == 7);
        for (auto* record : {precipitation->GetRainLocations(), precipitation->GetSnowLocations(),
                             precipitation->GetSleetLocations()}) {
            // Without the instanced shaders the three records still exist, with a null shader and
            // locations of -1, so they can be read without a null check on the record.
            EXPECT_EQ(record->shader != nullptr, instancedLoaded);
            EXPECT_EQ(record->lightingColor, instancedLoaded ? Location(caseLog, "nb_lightingColor") : -1);
        }
        EXPECT_EQ(precipitation->GetSleetShader(), precipitation->GetSleetLocations()->shader);
        // Type 7 has no plain particle shader, even when GPU particles are unavailable and no
        // instanced one was loaded either.
        EXPECT_EQ(precipitation->GetParticleShader() != nullptr, c.type != 7);

        // Every shader that loaded is deleted once, before the renderer context ends.
        const size_t loaded = expectedFiles.size();
        // Labels run from shader1 to the number of files, since no file is missing in these cases.
        // With type 5 and GPU particles that is 12 common files and 4 particle files, so shader1
        // to shader16.
        delete context;
        EXPECT_EQ(DeletedShaders(caseLog), Labels(static_cast<int>(loaded)));
        const Names names = caseLog.Names();
        // The value names.size() means "not found yet", so the loop keeps the first shutdown but
        // the last deletion. Comparing those two indices covers all the deletions at once.
        size_t lastDelete = 0, shutdown = names.size();
        for (size_t i = 0; i < names.size(); ++i) {
            if (names[i] == "DeleteShader")
                lastDelete = i;
            if (names[i] == "ShutdownShaderSystem" && shutdown == names.size())
                shutdown = i;
        }
        EXPECT_LT(lastDelete, shutdown);
    }
}

TEST_F(ShaderSetsTest, AMissingSkyShaderSelectsTheSimpleOne)
{
    struct Case {
        const char* label;
        std::set<std::string> missing;
        bool askSimple;
        // Loads and deletions share one list because their relative order is part of the
        // expectation.
        Names expectedCalls;  // LoadShaderFromFile file names and "delete <label>"
        bool hosekWilkie;     // GetShader(1, false) is not null
    };
    // Labels are given to successful loads alone. With the complex file missing, Hosek-Wilkie
    // becomes shader1 and is kept, and all four loaded shaders are still held at the end. With
    // Hosek-Wilkie missing, the complex shader is shader1 and is dropped, which leaves shader2 to
    // shader4. Asking for the simple shader skips both of the first two files and loads three.
    const Case cases[] = {
        {"complex missing",
         {"Shaders/Sky-complex.cg"},
         false,
         {"Shaders/Sky-complex.cg", "Shaders/Sky-Hosek-Wilkie.cg", "Shaders/Sky.cg", "Shaders/SkyHDR.cg",
          "Shaders/Sky-Hosek-Wilkie-HDR.cg"},
         true},
        // The complex shader that did load is deleted before the simple one replaces it.
        {"Hosek-Wilkie missing",
         {"Shaders/Sky-Hosek-Wilkie.cg"},
         false,
         {"Shaders/Sky-complex.cg", "Shaders/Sky-Hosek-Wilkie.cg", "delete shader1", "Shaders/Sky.cg",
          "Shaders/SkyHDR.cg", "Shaders/Sky-Hosek-Wilkie-HDR.cg"},
         false},
        {"simple asked for",
         {},
         true,
         {"Shaders/Sky.cg", "Shaders/SkyHDR.cg", "Shaders/Sky-Hosek-Wilkie-HDR.cg"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeRendererLog caseLog;
        caseLog.missingShaderFiles = c.missing;
        {
            // The inner block ends the context before the log is examined, so the deletions made
            // by its destructor can be checked afterwards.
            ThreadCameraStreamData context(true, 1.0, false);
            ASSERT_EQ(context.InitializeRenderer(5, true, &caseLog, false, {}), 0);
            caseLog.Clear();
            Nimbara::SkyShaders* sky = context.GetSkyShaders(c.askSimple);
            ASSERT_NE(sky, nullptr);
            Names calls;
            for (const NimbaraFake::FakeCall& call : caseLog.calls) {
                if (call.name == "LoadShaderFromFile")
                    calls.push_back(call.args[0]);
                if (call.name == "DeleteShader")
                    calls.push_back("delete " + call.args[0]);
            }
            EXPECT_EQ(calls, c.expectedCalls);
            // Either missing file is enough to select the simple shader, even if the other one
            // loaded.
            EXPECT_TRUE(sky->IsSimple());
            EXPECT_NE(sky->GetShader(0, false), nullptr);
            EXPECT_NE(sky->GetShader(0, true), nullptr);
            // The HDR shaders load separately, so the Hosek-Wilkie HDR shader is there even when
            // its non-HDR counterpart is null.
            EXPECT_NE(sky->GetShader(1, true), nullptr);
            EXPECT_EQ(sky->GetShader(1, false) != nullptr, c.hosekWilkie);
            // The simple shader's record belongs to it.
            EXPECT_EQ(sky->GetConstantLocations(0, false)->shader, sky->GetShader(0, false));
            // Drops the deletion made during the fallback, which leaves those of the destructor to
            // be compared with the handles still held.
            caseLog.Clear();
        }
        // Each handle still held is deleted exactly once; the replaced one was deleted already.
        const std::multiset<std::string> held =
            c.hosekWilkie ? Labels(4)
                          : (c.askSimple ? Labels(3) : std::multiset<std::string>{"shader2", "shader3", "shader4"});
        EXPECT_EQ(DeletedShaders(caseLog), held);
    }
}

TEST_F(ShaderSetsTest, StratocumulusShadersLoadOnFirstUseAndRetryAFailedLoad)
{
    log.missingShaderFiles = {"Shaders/Stratocumulus.cg"};
    ThreadCameraStreamData context(true, 1.0, false);
    ASSERT_EQ(context.InitializeRenderer(7, true, &log, false, {}), 0);
    // A single known constant is enough here: 12 shows that the lookup took place, -1 that it did
    // not.
    log.constantLocations["nb_jitter"] = 12;
    log.Clear();
    Nimbara::StratocumulusShaders* set = context.GetStratocumulusShaders();
    EXPECT_TRUE(LoadedFiles(log).empty());
    // Called twice on purpose: a failed load must not be remembered as final, so each call tries
    // the file again.
    EXPECT_EQ(set->GetShader(), nullptr);
    EXPECT_EQ(set->GetShader(), nullptr);
    EXPECT_EQ(LoadedFiles(log), (Names{"Shaders/Stratocumulus.cg", "Shaders/Stratocumulus.cg"}));
    // With no shader loaded there is nothing to look constants up in, and the record keeps its -1.
    EXPECT_EQ(log.Count("GetConstantLocation"), 0u);
    EXPECT_EQ(set->GetConstantLocations()->jitter, -1);

    log.missingShaderFiles.clear();
    // The file is available again, so the third attempt succeeds. The handle is then kept, and the
    // next call returns it without a fourth load.
    void* shader = set->GetShader();
    EXPECT_NE(shader, nullptr);
    EXPECT_EQ(set->GetShader(), shader);
    EXPECT_EQ(LoadedFiles(log).size(), 3u);
    EXPECT_EQ(set->GetConstantLocations()->jitter, 12);
    EXPECT_EQ(set->GetHDRConstantLocations()->jitter, -1);  // not loaded yet

    // Released alone, the set is made again (and loads again) on the next request.
    log.Clear();
    context.ReleaseStratocumulusShaders();
    // One deletion, not two: the HDR shader was never requested, so there is no handle to delete
    // for it.
    EXPECT_EQ(log.Names(), (Names{"DeleteShader"}));
    // The set is fetched from the context again, since the earlier pointer refers to the set that
    // was released.
    EXPECT_NE(context.GetStratocumulusShaders()->GetShader(), nullptr);
    EXPECT_EQ(LoadedFiles(log), (Names{"Shaders/Stratocumulus.cg"}));
}

TEST_F(ShaderSetsTest, DisabledShadersLeaveNullHandlesAndUnknownLocations)
{
    Nimbara::Configuration::Set("disable-shaders", "yes");
    // With all the names known to the fake, a location of -1 below means that no lookup was made,
    // not that the name was unknown.
    KnowEveryConstant(log);
    ThreadCameraStreamData context(true, 1.0, false);
    ASSERT_EQ(context.InitializeRenderer(7, true, &log, false, {}), 0);
    log.Clear();
    Nimbara::SkyShaders* sky = context.GetSkyShaders(false);
    // The complex shaders come back null, so the set falls back to the simple one, which is null
    // as well. IsSimple() therefore does not promise a usable handle.
    EXPECT_TRUE(sky->IsSimple());
    EXPECT_EQ(sky->GetShader(0, false), nullptr);
    EXPECT_EQ(sky->GetConstantLocations(0, false)->sunPos, -1);
    EXPECT_EQ(context.GetStarShader()->GetShader(), nullptr);
    EXPECT_EQ(context.GetStarShader()->GetConstantLocations()->forceDepth, -1);
    Nimbara::GlareShader* glare = context.GetGlareShader();
    // Binding without a shader reports failure and does not reach the renderer's export, as the
    // zero count of BindShader confirms.
    EXPECT_FALSE(glare->Bind());
    EXPECT_EQ(context.GetPrecipitationShaders()->GetRainLocations()->shader, nullptr);
    EXPECT_EQ(log.Count("LoadShaderFromFile"), 0u);
    EXPECT_EQ(log.Count("BindShader"), 0u);
    EXPECT_EQ(log.Count("GetConstantLocation"), 0u);
    // Null handles are skipped on release, so no deletion is sent.
    context.ReleaseShaders();
    EXPECT_EQ(log.Count("DeleteShader"), 0u);
}

TEST_F(ShaderSetsTest, GlareBindsItsShaderAndConstantBatchesAreBracketed)
{
    ThreadCameraStreamData context(true, 1.0, false);
    ASSERT_EQ(context.InitializeRenderer(5, true, &log, false, {}), 0);
    // The glare set is requested before the atmosphere set, which makes their labels shader1 and
    // shader2; the argument checks below depend on that order.
    Nimbara::GlareShader* glare = context.GetGlareShader();
    Nimbara::AtmosphereFromSpaceShader* space = context.GetAtmosphereFromSpaceShader(false);
    // The flag false selects the no-shadow file, where true loads Shaders/Atmosphere.cg.
    EXPECT_EQ(log.Last("LoadShaderFromFile")->args[0], "Shaders/Atmosphere-noshadow.cg");
    log.Clear();
    EXPECT_TRUE(glare->Bind());
    EXPECT_TRUE(glare->Unbind());
    EXPECT_EQ(log.Names(), (Names{"BindShader", "UnbindShader"}));
    EXPECT_EQ(log.Last("BindShader")->args[0], "shader1");

    Nimbara::Renderer* renderer = context.GetRendererIfCreated();
    log.Clear();
    {
        // The constructor sends PreConstantsSet and the destructor PostConstantsSet, so the braces
        // mark the batch. The check inside them shows that the second call waits for the end of
        // the scope.
        Nimbara::ScopedConstantPrep prep(renderer, space->GetShader(), true);
        EXPECT_EQ(log.Names(), (Names{"PreConstantsSet"}));
    }
    EXPECT_EQ(log.Names(), (Names{"PreConstantsSet", "PostConstantsSet"}));
    EXPECT_EQ(log.Last("PostConstantsSet")->args[0], "shader2");
    log.Clear();
    {
        // With the last argument false the opening call is still sent, but the destructor sends no
        // closing one.
        Nimbara::ScopedConstantPrep prep(renderer, space->GetShader(), false);
    }
    EXPECT_EQ(log.Names(), (Names{"PreConstantsSet"}));
}

}  // namespace
}  // namespace NimbaraTest
