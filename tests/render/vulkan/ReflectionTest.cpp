// The reflection reader: what it takes from the files spirv-cross writes, and every way a file can
// be refused (each refusal leaves the reflection empty and not valid).
#include <ShaderReflection.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

using Nimbara::Vulkan::ShaderReflection;

namespace {

// A parameter block of three members and one 2D sampler, as the build writes them.
const char* const kReflection = R"({
  "types": { "_18": { "name": "nb_ShaderParameters_UBO", "members": [
      { "name": "nb_modelViewProj", "type": "mat4", "offset": 0 },
      { "name": "nb_fade", "type": "vec4", "offset": 64 },
      { "name": "nb_rotation", "type": "mat2", "offset": 80 } ] } },
  "ubos": [ { "type": "_18", "name": "nb_ShaderParameters_UBO", "block_size": 96, "set": 0, "binding": 0 } ],
  "textures": [ { "type": "sampler2D", "name": "nb_tex2D", "set": 1, "binding": 0 } ]
})";

std::string Read(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

TEST(VulkanReflection, ReadsBlocksMembersAndSamplers)
{
    ShaderReflection reflection;
    std::ostringstream log;
    ASSERT_TRUE(reflection.LoadFromSource(kReflection, log));
    ASSERT_EQ(reflection.GetBlocks().size(), 1u);
    const auto& block = reflection.GetBlocks()[0];
    EXPECT_EQ(block.name, "nb_ShaderParameters_UBO");
    EXPECT_EQ(block.kind, ShaderReflection::kUniformBlock);
    EXPECT_EQ(block.blockSize, 96);
    EXPECT_EQ(block.members.at("nb_modelViewProj"), std::make_pair(int(ShaderReflection::Mat4), 0));
    EXPECT_EQ(block.members.at("nb_fade"), std::make_pair(int(ShaderReflection::Vec4), 64));
    // A type the renderer does not know gets the code of the others.
    EXPECT_EQ(block.members.at("nb_rotation").first, int(ShaderReflection::OtherType));
    EXPECT_EQ(reflection.FindMemberOffset("nb_fade"), 64);
    EXPECT_EQ(reflection.FindMemberOffset("nb_absent"), -1);
    ASSERT_EQ(reflection.GetSamplers().size(), 1u);
    EXPECT_EQ(reflection.GetSamplers()[0].set, 1);
    EXPECT_EQ(reflection.GetSamplers()[0].arraySize, 0);
    EXPECT_TRUE(log.str().empty());
}

TEST(VulkanReflection, SamplerArraySizesAndTypes)
{
    struct Case {
        const char* entry;
        int arraySize;
        int type;
        bool reported;
    } cases[] = {
        {R"("type": "sampler2D", "array": 12)", 12, ShaderReflection::kSampler2D, false},
        {R"("type": "sampler2D", "array": [12])", 12, ShaderReflection::kSampler2D, false},
        {R"("type": "sampler3D", "array": [])", 0, ShaderReflection::kSampler3D, false},
        {R"("type": "sampler3D", "array": null)", 0, ShaderReflection::kSampler3D, false},
        {R"("type": "samplerCube")", 0, ShaderReflection::kSampler2D, true},
    };
    for (const Case& c : cases) {
        std::string text = std::string(R"({"textures": [{"name": "t", "set": 1, "binding": 2, )") + c.entry + "}]}";
        ShaderReflection reflection;
        std::ostringstream log;
        ASSERT_TRUE(reflection.LoadFromSource(text.c_str(), log)) << c.entry;
        ASSERT_EQ(reflection.GetSamplers().size(), 1u);
        EXPECT_EQ(reflection.GetSamplers()[0].arraySize, c.arraySize) << c.entry;
        EXPECT_EQ(reflection.GetSamplers()[0].type, c.type) << c.entry;
        EXPECT_EQ(reflection.GetSamplers()[0].binding, 2);
        EXPECT_EQ(log.str().find("Unknown sampler type") != std::string::npos, c.reported) << c.entry;
    }
}

TEST(VulkanReflection, MalformedFilesAreRefusedWhole)
{
    const char* cases[] = {
        "",                                                                   // empty file
        "not json",                                                           // not JSON at all
        "[1, 2]",                                                             // not an object
        R"({"ubos": {}})",                                                    // the list is an object
        R"({"ubos": [1]})",                                                   // an element that is no object
        R"({"ubos": [{"name": "b", "set": 0, "binding": 0, "type": "t"}]})",  // no block size
        R"({"ubos": [{"name": "b", "block_size": "64", "set": 0, "binding": 0, "type": "t"}]})",
        R"({"ubos": [{"name": "b", "block_size": 64, "set": 0, "binding": 0.5, "type": "t"}]})",
        R"({"ubos": [{"name": "b", "block_size": 4294967296, "set": 0, "binding": 0, "type": "t"}]})",
        R"({"types": {"t": {"members": [{"name": "m", "type": "vec4"}]}},
            "ubos": [{"name": "b", "block_size": 16, "set": 0, "binding": 0, "type": "t"}]})",  // no offset
        R"({"types": {"t": {"members": 3}}, "ubos": [{"name": "b", "block_size": 16, "set": 0, "binding": 0, "type": "t"}]})",
        R"({"textures": [{"name": "s", "type": "sampler2D", "set": 1}]})",  // no binding
        R"({"textures": [{"name": "s", "type": "sampler2D", "set": 1, "binding": 0, "array": [true]}]})",
        R"({"ssbos": [{"name": "b", "block_size": 16, "set": 0, "binding": 0, "type": "t"}], "ubos": 0})",
    };
    for (const char* text : cases) {
        ShaderReflection reflection;
        std::ostringstream log;
        EXPECT_FALSE(reflection.LoadFromSource(text, log)) << text;
        EXPECT_FALSE(reflection.IsValid()) << text;
        EXPECT_TRUE(reflection.GetBlocks().empty() && reflection.GetSamplers().empty()) << text;
    }
    ShaderReflection reflection;
    std::ostringstream log;
    EXPECT_FALSE(reflection.LoadFromSource(nullptr, log));
    // A file with no bindings at all is a valid description of none.
    EXPECT_TRUE(reflection.LoadFromSource("{}", log));
    EXPECT_TRUE(reflection.GetBlocks().empty());
}

// The pipelines take vertices of position, colour and texture coordinates at locations 0, 1 and 2,
// as the OpenGL renderer binds its attributes by name: every built vertex stage reads its inputs of
// those names there (an input left to the compiler's numbering would read another attribute).
TEST(VulkanReflection, EveryBuiltVertexStageReadsItsAttributesWhereThePipelineGivesThem)
{
    const std::map<std::string, int> locations = {{"vertex", 0}, {"color", 1}, {"texcoord", 2}};
    int stages = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(NIMBARA_RESOURCE_DIR) + "Shaders/")) {
        const std::string name = entry.path().filename().string();
        const std::string suffix = ".vert.spv.json";
        if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        ++stages;
        const nlohmann::json reflection = nlohmann::json::parse(Read(entry.path().string()), nullptr, false);
        ASSERT_FALSE(reflection.is_discarded()) << name;
        for (const auto& input : reflection.value("inputs", nlohmann::json::array())) {
            const auto known = locations.find(input.value("name", ""));
            ASSERT_NE(known, locations.end()) << name << ": an input the pipeline does not feed";
            EXPECT_EQ(input.value("location", -1), known->second) << name << " " << known->first;
        }
    }
    EXPECT_GT(stages, 10) << "the built vertex stages were not found";
}

// Every reflection file the build writes is read, and the parameter block of each program is in
// set 0 and its samplers in set 1 at the texture units of the OpenGL renderer.
TEST(VulkanReflection, TheBuiltFilesDescribeTheProgramsAsTheRendererBindsThem)
{
    const char* programs[] = {"Atmosphere", "Billboard",  "CirrusHDR",     "Flare",
                              "Glare",      "Line",       "Particle",      "Sky",
                              "Stars",      "Stratiform", "Stratocumulus", "VolumetricLighting"};
    for (const char* program : programs)
        for (const char* stage : {".vert", ".frag"}) {
            std::string path = std::string(NIMBARA_RESOURCE_DIR) + "Shaders/" + program + stage + ".spv.json";
            std::string text = Read(path);
            ASSERT_FALSE(text.empty()) << path;
            ShaderReflection reflection;
            std::ostringstream log;
            ASSERT_TRUE(reflection.LoadFromSource(text.c_str(), log)) << path;
            ASSERT_EQ(reflection.GetBlocks().size(), 1u) << path;
            EXPECT_EQ(reflection.GetBlocks()[0].name, "nb_ShaderParameters_UBO") << path;
            EXPECT_EQ(reflection.GetBlocks()[0].set, 0) << path;
            EXPECT_EQ(reflection.GetBlocks()[0].binding, 0) << path;
            for (const auto& sampler : reflection.GetSamplers()) {
                EXPECT_EQ(sampler.set, 1) << path << " " << sampler.name;
                EXPECT_EQ(sampler.binding, sampler.name.back() == '2' ? 1 : 0) << path << " " << sampler.name;
            }
        }
}
