// A GLSL program of the OpenGL renderer, built from the files a core shader name maps to.
//
// The library names shaders "Shaders/<name>.cg". The renderer reads, through the host's
// ResourceLoader, "Shaders/<name>.glsl15" (vertex stage), "Shaders/<name>-frag.glsl15" (fragment
// stage) and, when it exists, "Shaders/<name>-common.glsl15", which is placed between a generated
// prelude (#version, extensions, USE_UBO) and each stage's text. The host's user shader files are
// built as further stages with the host's shader texts hoisted in front, and the context's user
// shader objects are attached too. Every program binds "vertex", "color" and "texcoord" to the
// fixed attribute locations 0, 1 and 2 before linking, and fragment output 0 to "fragColor".
//
// Constants: in a context that uses uniform buffers, the members of the block
// "nb_ShaderParameters_UBO" are written into a CPU copy of the block (a "location" is then the
// member's byte offset) that UploadConstants sends before each draw; other constants are plain
// uniforms, looked up once by name and cached (also when absent, as -1).
//
// Threads: the host's GL thread only.
#pragma once

#include "VAOManagerOpenGL.h"

#include <Nimbara/Allocator.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <string_view>
#include <unordered_map>

namespace Nimbara {

class Context;
class OpenGlStream;
class ResourceLoader;

class Shader : public MemObject
{
public:
    // The three files of a core shader name: the name without its last three characters plus
    // ".glsl15", "-frag.glsl15" and "-common.glsl15". The stage names are empty for a name of fewer
    // than three characters, the common name for one of two or fewer.
    struct FileNames {
        NbString vertex;
        NbString fragment;
        NbString common;
    };
    static FileNames DeriveFileNames(const char* coreName);

    // A shader text split for hoisting: the last "#version" line, the "#extension" lines in order,
    // and every other non-empty line, each followed by "\n".
    struct SplitText {
        NbString version;
        NbVector<NbString> extensions;
        NbString body;
    };
    static SplitText Split(const char* text);

    explicit Shader(Context* owner);
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;
    // Deletes the stages, the program and the uniform buffer; the context's user shader objects
    // stay.
    ~Shader();

    // Builds and links the program; false (reports with debug output) when a stage or the link
    // fails. `defines`: only the first entry is looked at (may be null).
    bool Load(const char* coreName, const char* userVertexFile, const char* userFragmentFile, bool objectNames,
              const NbVector<NbString>* defines, ResourceLoader* loader);

    GLuint GetProgram() const { return program; }
    GLuint GetVertexStage() const { return vertexShader; }
    GLuint GetFragmentStage() const { return fragmentShader; }
    GLuint GetUserVertexStage() const { return userVertexShader; }
    GLuint GetUserFragmentStage() const { return userFragmentShader; }
    bool HasUniformBuffer() const { return uniformBuffer != 0; }
    GLuint GetUniformBuffer() const { return uniformBuffer; }
    int GetBlockSize() const { return blockSize; }
    const unsigned char* GetBlockCopy() const { return blockCopy; }
    const VertexAttribLocations& GetAttribLocations() const { return attribLocations; }

    // Use the program (and bind the uniform buffer at its binding) through `stream`.
    void Bind(OpenGlStream* stream);
    void Unbind(OpenGlStream* stream);
    // Sends the whole block copy (copied by a deferred stream) when there is one.
    void UploadConstants(OpenGlStream* stream);

    // The cached uniform location of a name (-1 when the program lacks it).
    GLint GetUniformLocation(const char* name);
    // A block member's byte offset (-1 when the block lacks it) in a shader with a uniform buffer,
    // else the uniform location.
    int GetConstantLocation(const char* name);
    bool SetConstantInt(const char* name, int value);
    bool SetConstantVector4(const char* name, const float* values);
    // `values`: 16 floats, row-major; stored transposed into a block, sent with transpose true.
    bool SetConstantMatrix4(const char* name, const float* values);
    void SetConstantVector4AtLocation(int location, const float* values);
    void SetConstantMatrix4AtLocation(int location, const float* values);
    bool PreConstantsSet();
    bool PostConstantsSet();

private:
    // Uniform uploads through the context's stream, by program when the driver can; -1 does nothing.
    void UploadInt(GLint location, int value);
    void UploadVector4(GLint location, const float* values);
    void UploadMatrix4(GLint location, const float* values);
    struct NameHash {
        size_t operator()(const NbString& name) const
        {
            return std::hash<std::string_view>()(std::string_view(name.data(), name.size()));
        }
    };
    using OffsetMap = std::unordered_map<NbString, int, NameHash, std::equal_to<NbString>,
                                         NimbaraAllocator<std::pair<const NbString, int>>>;

    GLuint BuildStage(const NbString& file, const NbString& commonFile, int stage, bool userFile, const char* userText,
                      const NbVector<NbString>* defines, ResourceLoader* loader);
    bool ReflectUniformBlock();
    // The block offset of a member, or -1.
    int MemberOffset(const char* name) const;
    // Writes `bytes` at a block offset when it lies inside the copy.
    void WriteBlock(int offset, const void* data, int bytes);

    GLuint program = 0;
    Context* context;
    OffsetMap locationCache;
    OffsetMap blockOffsets;
    int blockBinding = 0;
    GLuint uniformBuffer = 0;
    unsigned char* blockCopy = nullptr;
    int blockSize = 0;
    bool useUBOs;
    bool hasProgramUniforms;
    GLuint vertexShader = 0;
    GLuint fragmentShader = 0;
    GLuint userVertexShader = 0;
    GLuint userFragmentShader = 0;
    VertexAttribLocations attribLocations;
    VAOManagerOpenGL* vaoManager;
    OpenGlStream* stream;
};

}  // namespace Nimbara
