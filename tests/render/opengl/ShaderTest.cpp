// GLSL programs of the OpenGL renderer: file names, hoisting, the generated preludes, samplers,
// the parameter block, and constants by name and by location seen in real pixels.
#include "DrawingFixture.h"

#include <cstring>
#include <string>

namespace {

using namespace Nimbara;
using NimbaraTest::DrawingTest;

// Returns the text GL holds for a shader stage, so a test can compare what was really handed to
// the compiler. If the length query fails, as for name 0, length stays 0 and the result is an
// empty string.
std::string Source(GLuint shader)
{
    GLint length = 0;
    glGetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, &length);
    std::string text(static_cast<size_t>(length > 0 ? length : 1), '\0');
    if (length > 0)
        glGetShaderSource(shader, length, nullptr, &text[0]);
    // GL's length counts the terminating null: a stage of "abc" reports 4 and fills four
    // characters here. Cutting at the null leaves 3; without it no comparison with a file's text
    // would hold.
    text.resize(std::strlen(text.c_str()));
    return text;
}

// Joins the two parts with no separator, so the resource directory has to end in one and
// `relative` has to start without one.
std::string ResourceText(const char* relative)
{
    return NimbaraTest::ReadFile(std::string(NIMBARA_RESOURCE_DIR) + relative);
}

TEST(ShaderFiles, DeriveTheThreeNamesFromTheCoreName)
{
    struct Case {
        const char* core;
        const char* vertex;
        const char* fragment;
        const char* common;
    };
    // The stem is the core name less its last three characters. "Shaders/Line.cg" keeps
    // "Shaders/Line", and "abc" keeps an empty stem, so its names are the bare suffixes. With
    // fewer than three characters there is no stem to cut, and all three names come back empty
    // instead of as suffixes.
    const Case cases[] = {
        {"Shaders/Line.cg", "Shaders/Line.glsl15", "Shaders/Line-frag.glsl15", "Shaders/Line-common.glsl15"},
        {"abc", ".glsl15", "-frag.glsl15", "-common.glsl15"},  // the last three characters go in any case
        {"ab", "", "", ""},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        Shader::FileNames names = Shader::DeriveFileNames(c.core);
        EXPECT_EQ(names.vertex, c.vertex) << c.core;
        EXPECT_EQ(names.fragment, c.fragment) << c.core;
        EXPECT_EQ(names.common, c.common) << c.core;
    }
}

TEST(ShaderFiles, SplitHoistsTheVersionAndExtensionsAndDropsEmptyLines)
{
    // One input covers several rules: two version lines, of which the later wins; a line ending in
    // \r\n, whose \r must not reach the extension text; and blank lines, which vanish from the
    // body.
    Shader::SplitText split =
        Shader::Split("#version 330\n\n#extension GL_A : enable\r\nvoid f();\n#version 450\n#extensio\n\nint x;");
    EXPECT_EQ(split.version, "#version 450");
    ASSERT_EQ(split.extensions.size(), 1u);
    EXPECT_EQ(split.extensions[0], "#extension GL_A : enable");
    // A line shorter than "#extension" stays in the body.
    EXPECT_EQ(split.body, "void f();\n#extensio\nint x;\n");
}

TEST_F(DrawingTest, WithoutACommonFileTheStagesAreTheFileTextsAndLink)
{
    Context* context = MakeDrawingContext();
    ASSERT_NE(context, nullptr);
    Shader* shader = context->LoadShaderFromFile("Shaders/Test/Flat.cg", nullptr, nullptr, false, nullptr);
    ASSERT_NE(shader, nullptr);
    EXPECT_NE(shader->GetProgram(), 0u);
    // With no common file the stage gets no prelude: GL's text equals the file's, character for
    // character.
    EXPECT_EQ(Source(shader->GetVertexStage()), ResourceText("Shaders/Test/Flat.glsl15"));
    EXPECT_EQ(Source(shader->GetFragmentStage()), ResourceText("Shaders/Test/Flat-frag.glsl15"));
    EXPECT_EQ(shader->GetUserVertexStage(), 0u);
    EXPECT_EQ(shader->GetUserFragmentStage(), 0u);
    EXPECT_FALSE(shader->HasUniformBuffer()) << "the program has no parameter block";
    // The fixed attribute locations every vertex array is made with.
    EXPECT_EQ(shader->GetAttribLocations().vertex, 0);
}

TEST_F(DrawingTest, ACommonFileGetsThePreludeAndTheBlockItsMembers)
{
    // The same program is loaded both ways, since the flag changes the prelude as well as the
    // meaning of a constant's location.
    for (bool useUBOs : {true, false}) {
        Context* context = MakeDrawingContext({useUBOs, false, false});
        ASSERT_NE(context, nullptr);
        Shader* shader = context->LoadShaderFromFile("Shaders/Test/Block.cg", nullptr, nullptr, false, nullptr);
        ASSERT_NE(shader, nullptr) << useUBOs;
        std::string prelude = useUBOs ? "#version 450\n#extension GL_ARB_uniform_buffer_object : enable\n"
                                        "#define USE_UBO\n"
                                      : "#version 450\n";
        std::string common = ResourceText("Shaders/Test/Block-common.glsl15");
        EXPECT_EQ(Source(shader->GetVertexStage()), prelude + common + ResourceText("Shaders/Test/Block.glsl15"));
        EXPECT_EQ(Source(shader->GetFragmentStage()),
                  prelude + common + ResourceText("Shaders/Test/Block-frag.glsl15"));
        EXPECT_EQ(shader->HasUniformBuffer(), useUBOs);
        if (useUBOs) {
            // In the block a location is a byte offset. The colour takes bytes 0 to 15 and the
            // matrix 16 to 79, which gives the size of 80 checked below; 80 is thus the first
            // offset outside.
            EXPECT_EQ(shader->GetConstantLocation("nb_color"), 0);
            EXPECT_EQ(shader->GetConstantLocation("nb_matrix"), 16);
            EXPECT_EQ(shader->GetConstantLocation("nb_missing"), -1);
            EXPECT_EQ(shader->GetBlockSize(), 80);
            // The block copy holds the transpose: element [0][1] of the argument at float 4.
            float m[16];
            for (int i = 0; i < 16; ++i)
                m[i] = static_cast<float>(i + 1);
            EXPECT_TRUE(shader->SetConstantMatrix4("nb_matrix", m));
            // The matrix starts at byte 16 of the copy. The argument holds 1 to 16 in order, so
            // m[1] = 2 must land in float 4 and m[4] = 5 in float 1; a straight copy would swap
            // these two values.
            const float* stored = reinterpret_cast<const float*>(shader->GetBlockCopy() + 16);
            EXPECT_EQ(stored[4], m[1]);
            EXPECT_EQ(stored[1], m[4]);
            // A location outside the block writes nothing.
            shader->SetConstantVector4AtLocation(80, m);
            shader->SetConstantVector4AtLocation(-5, m);
        } else {
            // Without the block GL picks the uniform's location at link time, so nothing beyond
            // its not being negative can be expected.
            EXPECT_GE(shader->GetConstantLocation("nb_color"), 0);
        }
        const float zero[4] = {0, 0, 0, 0};
        EXPECT_TRUE(shader->SetConstantVector4("nb_missing", zero)) << "a missing constant is not an error";
    }
}

TEST_F(DrawingTest, AUserFileHasItsVersionRemovedAndItsExtensionsHoisted)
{
    Context* context = MakeDrawingContext();
    ASSERT_NE(context, nullptr);
    Environment().userVertexText = "#define HOST_TEXT 1";
    Shader* shader =
        context->LoadShaderFromFile("Shaders/Test/Flat.cg", "Shaders/Test/UserVertex.glsl15", nullptr, false, nullptr);
    // Cleared before the assertion, which leaves the test when it fails and would otherwise leave
    // the host text set.
    Environment().userVertexText = nullptr;
    ASSERT_NE(shader, nullptr);
    // The expected order is the define, the host's text, the hoisted extension, then the body. The
    // host's text has no newline of its own, so one is added after it.
    EXPECT_EQ(Source(shader->GetUserVertexStage()),
              "#define OPENGL32\n#define HOST_TEXT 1\n#extension GL_ARB_shader_bit_encoding : enable\n"
              "// A host shader stage: a function the test programs could call.\n"
              "float nb_userScale() { return 1.0; }\n");
}

TEST_F(DrawingTest, TwoVolumeSamplersGetUnitsZeroAndOne)
{
    Context* context = MakeDrawingContext();
    ASSERT_NE(context, nullptr);
    Shader* shader = context->LoadShaderFromFile("Shaders/Test/Volume.cg", nullptr, nullptr, false, nullptr);
    ASSERT_NE(shader, nullptr);
    // Starting at -1 keeps a failed query from passing as unit 0. Since GL sets samplers to 0 at
    // link, the value 1 of the second one is what shows that units were assigned.
    GLint first = -1;
    GLint second = -1;
    glGetUniformiv(shader->GetProgram(), glGetUniformLocation(shader->GetProgram(), "nb_tex3D"), &first);
    glGetUniformiv(shader->GetProgram(), glGetUniformLocation(shader->GetProgram(), "nb_tex3D2"), &second);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

TEST_F(DrawingTest, MissingFilesAndFailedCompilesGiveNoShader)
{
    Context* context = MakeDrawingContext();
    ASSERT_NE(context, nullptr);
    size_t before = context->GetShaderCount();
    EXPECT_EQ(context->LoadShaderFromFile("Shaders/Test/Nothing.cg", nullptr, nullptr, false, nullptr), nullptr);
    // A stage whose text does not compile: the user file alone is not a vertex shader with main.
    NimbaraTest::TempFolder folder;
    // The fragment stage beside it is a text that compiles in another test, so the failure comes
    // from the vertex stage.
    folder.Write("Shaders/Bad.glsl15", "#version 330\nthis is not glsl\n");
    folder.Write("Shaders/Bad-frag.glsl15", ResourceText("Shaders/Test/Flat-frag.glsl15"));
    loader->SetResourceDirPath(folder.Path().c_str());
    EXPECT_EQ(context->LoadShaderFromFile("Shaders/Bad.cg", nullptr, nullptr, false, nullptr), nullptr);
    // Neither failed load may leave an entry behind in the context's count of shaders.
    EXPECT_EQ(context->GetShaderCount(), before);
}

// The same strip drawn four times, the colour set by name and by location, with plain uniforms and
// with the parameter block.
TEST_F(DrawingTest, AStripTakesItsConstantColourByNameAndByLocation)
{
    struct Case {
        const char* program;
        bool useUBOs;
    };
    for (const Case& c : {Case{"Shaders/Test/Flat.cg", false}, Case{"Shaders/Test/Block.cg", true},
                          Case{"Shaders/Test/Block.cg", false}}) {
        SCOPED_TRACE(std::string(c.program) + (c.useUBOs ? " with the block" : " with uniforms"));
        Context* context = MakeDrawingContext({c.useUBOs, false, false});
        ASSERT_NE(context, nullptr);
        Shader* shader = context->LoadShaderFromFile(c.program, nullptr, nullptr, false, nullptr);
        ASSERT_NE(shader, nullptr);
        ASSERT_TRUE(context->BindShader(shader));
        BindQuad(context);
        // The identity equals its transpose, so this test does not depend on the matrix layout.
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        EXPECT_TRUE(shader->SetConstantMatrix4("nb_matrix", identity));

        const float red[4] = {1, 0, 0, 1};
        EXPECT_TRUE(shader->SetConstantVector4("nb_color", red));
        context->DrawStrip(0, 4, true);
        EXPECT_TRUE(AllPixels({255, 0, 0, 255}));

        const float blue[4] = {0, 0, 1, 1};
        // Location 0 is valid, being the colour's offset in the block, so the check is against -1
        // and not for a positive value.
        int location = shader->GetConstantLocation("nb_color");
        ASSERT_NE(location, -1);
        shader->SetConstantVector4AtLocation(location, blue);
        context->DrawStrip(0, 4, true);
        EXPECT_TRUE(AllPixels({0, 0, 255, 255}));

        if (c.useUBOs) {
            // Without applyConstants the changed copy stays on the CPU; the next draw with it sends it.
            const float green[4] = {0, 1, 0, 1};
            shader->SetConstantVector4AtLocation(location, green);
            // The strip is drawn again but with the last constants sent, so the picture stays blue
            // although the copy already holds green.
            context->DrawStrip(0, 4, false);
            EXPECT_TRUE(AllPixels({0, 0, 255, 255}));
            context->DrawStrip(0, 4, true);
            EXPECT_TRUE(AllPixels({0, 255, 0, 255}));
        }
        // The bindings are undone before the next case makes its own Context and binds its own
        // program and buffers.
        context->UnbindShader();
        context->UnsetVertexBuffer();
        context->UnsetIndexBuffer();
    }
}

}  // namespace
