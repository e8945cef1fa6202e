// Shader sets over the built OpenGL renderer library: a set's file really compiles and links, its
// record holds the locations GL gave the declared constants (-1 for one the program lacks), a
// missing file gives a null handle, and the context deletes every program before it ends its
// renderer context. The programs are tiny stand-ins written to a temporary resource folder.
#include "EglContext.h"
#include "TempFolder.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/ResourceLoader.h>

#include "core/ThreadCameraStreamData.h"
#include "shaders/GlareShader.h"
#include "shaders/StarShader.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using NimbaraTest::GLTest;

// Declares two of the star record's constants and uses both, so the linker keeps them.
const char* const kStarsVertex = "#version 150\n"
                                 "in vec4 vertex;\n"
                                 "uniform mat4 nb_modelViewProj;\n"
                                 "uniform float nb_pointSize;\n"
                                 "void main()\n"
                                 "{\n"
                                 "    gl_Position = nb_modelViewProj * vec4(vertex.xyz, 1.0);\n"
                                 "    gl_PointSize = nb_pointSize;\n"
                                 "}\n";
const char* const kStarsFragment = "#version 150\n"
                                   "out vec4 fragColor;\n"
                                   "void main()\n"
                                   "{\n"
                                   "    fragColor = vec4(1.0);\n"
                                   "}\n";

class ShaderSetsOverOpenGL : public GLTest
{
};

TEST_F(ShaderSetsOverOpenGL, AStarShaderCompilesAndKnowsItsDeclaredConstants)
{
    NimbaraTest::TempFolder folder;
    folder.Write("Shaders/Stars.glsl15", kStarsVertex);
    folder.Write("Shaders/Stars-frag.glsl15", kStarsFragment);
    Nimbara::ResourceLoader loader;
    loader.SetResourceDirPath(folder.Path().c_str());
    loader.SetRendererLibraryDirPath((std::string(NIMBARA_RESOURCE_DIR) + "gcc/x64/").c_str());
    Nimbara::ResourceLoader* previous = Nimbara::Atmosphere::resourceLoader;
    Nimbara::Atmosphere::resourceLoader = &loader;
    Nimbara::Configuration::Clear();
    {
        Nimbara::ThreadCameraStreamData context(true, 1.0, false);
        ASSERT_EQ(context.InitializeRenderer(5, true, nullptr, false, {}), 0);
        Nimbara::StarShader* stars = context.GetStarShader();
        ASSERT_NE(stars, nullptr);
        EXPECT_NE(stars->GetShader(), nullptr);
        EXPECT_GE(stars->GetConstantLocations()->modelViewProj, 0);
        EXPECT_GE(stars->GetConstantLocations()->pointSize, 0);
        EXPECT_NE(stars->GetConstantLocations()->modelViewProj, stars->GetConstantLocations()->pointSize);
        EXPECT_EQ(stars->GetConstantLocations()->fog, -1);  // not declared by this program
        // No file for the glare shader in this folder.
        EXPECT_EQ(context.GetGlareShader()->GetShader(), nullptr);
        EXPECT_FALSE(context.GetGlareShader()->Bind());
        context.ReleaseShaders();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    Nimbara::Atmosphere::resourceLoader = previous;
}

}  // namespace
