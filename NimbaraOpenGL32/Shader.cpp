/*
 * Turns a core shader name and optional user files into a linked GL program, then feeds it
 * constants. Load drives the building: it derives the file names, compiles up to four stages
 * through BuildStage, links, points the samplers at their texture units and, where the context
 * uses uniform buffers, reflects the parameter block into a table of byte offsets. After that the
 * by-name setters choose between two paths: a name found in the table is written into the CPU copy
 * of the block, while another name becomes a plain uniform sent through the stream. Block values
 * reach GL only with UploadConstants, so the order is Load, set constants, UploadConstants, draw.
 * GL names made by a Load that fails part way stay in the members, and the destructor deletes
 * them.
 */
#include "Shader.h"

#include "Context.h"
#include "GLError.h"
#include "GLFunctions.h"
#include "OpenGlStream.h"
#include "RendererEnvironment.h"

#include <Nimbara/ResourceLoader.h>

#include <cstdio>
#include <cstring>

namespace Nimbara {

namespace {

// Compared exactly with the block name GL reports. A program without a block of this name gets no
// uniform buffer, and its constants are set as plain uniforms.
const char kBlockName[] = "nb_ShaderParameters_UBO";

bool Contains(const NbString& text, const char* part)
{
    return text.find(part) != NbString::npos;
}

// A text file read whole through the loader, freed through it.
struct LoadedText {
    // The object owns the text from Load until it is destroyed, so pointers from Text must not
    // outlive it. Use one Load per object and do not copy it: the destructor frees just the
    // pointer it holds, and a copy would free the same text again.
    ResourceLoader* loader = nullptr;
    char* data = nullptr;
    unsigned int size = 0;
    bool Load(ResourceLoader* from, const NbString& file)
    {
        loader = from;
        // The order of the tests matters: without a loader or a file name the loader is never
        // called. A load that reports success but leaves no data counts as failed.
        return loader && !file.empty() && loader->LoadResource(file.c_str(), data, size, true) && data;
    }
    const char* Text() const { return data ? data : ""; }
    ~LoadedText()
    {
        if (loader && data)
            loader->FreeResource(data);
    }
};

// GL's source length counts the terminating null, and is 0 when the object has no source. The
// buffer therefore has at least one character, and the source is fetched only for a positive
// length.
void PrintSource(GLuint object, const char* name)
{
    GLint length = 0;
    gl.GetShaderiv(object, GL_SHADER_SOURCE_LENGTH, &length);
    NbString source(static_cast<size_t>(length > 0 ? length : 1), '\0');
    if (length > 0)
        gl.GetShaderSource(object, length, nullptr, &source[0]);
    std::printf("-------- BEGIN SHADER SOURCE:  '%s' --------\n", name);
    std::printf("%s\n", source.c_str());
    std::printf("-------- END SHADER SOURCE:    '%s' --------\n", name);
}

}  // namespace

// The last three characters are cut off without being looked at, so "Shaders/Foo.cg" and
// "Shaders/Foo.xy" both give the stem "Shaders/Foo". A null or too short name leaves the names
// empty, which BuildStage takes as "no such stage".
Shader::FileNames Shader::DeriveFileNames(const char* coreName)
{
    FileNames names;
    size_t length = coreName ? std::strlen(coreName) : 0;
    if (length >= 3) {
        NbString stem(coreName, length - 3);
        names.vertex = stem + ".glsl15";
        names.fragment = stem + "-frag.glsl15";
        names.common = stem + "-common.glsl15";
    }
    if (length <= 2)
        names.common.clear();
    return names;
}

// GLSL wants #version ahead of everything else and #extension ahead of ordinary code, so these
// lines are taken out for the caller to place. For "#version 330\r\n\r\nvoid main() {}" the
// version is "#version 330" and the body "void main() {}\n". Only directives that start in the
// first column are recognised. Empty lines are dropped, so line numbers in a compile log do not
// match those of the file.
Shader::SplitText Shader::Split(const char* text)
{
    SplitText split;
    const char* line = text ? text : "";
    while (*line) {
        const char* end = std::strchr(line, '\n');
        size_t length = end ? static_cast<size_t>(end - line) : std::strlen(line);
        NbString content(line, length);
        if (!content.empty() && content.back() == '\r')
            content.pop_back();
        if (!content.empty()) {
            if (content.compare(0, 8, "#version") == 0)
                split.version = content;
            else if (content.size() >= 10 && content.compare(0, 10, "#extension") == 0)
                split.extensions.push_back(content);
            else
                split.body += content + "\n";
        }
        // Steps over the text first and then over the newline, if there is one; a last line
        // without a newline thus stops at the terminator.
        line += length;
        if (*line == '\n')
            ++line;
    }
    return split;
}

// The two capability flags are read from the owner once and hold for the life of the shader. A
// null owner is accepted here and leaves both flags false and the stream null; Load then refuses
// to run. The vertex array manager acquired here is released in the destructor, one release for
// each acquire.
Shader::Shader(Context* owner)
    : context(owner), useUBOs(owner && owner->UsesUBOs()), hasProgramUniforms(owner && owner->HasProgramUniforms()),
      vaoManager(VAOManagerOpenGL::Acquire()), stream(owner ? owner->GetStream() : nullptr)
{
}

Shader::~Shader()
{
    if (gl.DetachShader && gl.DeleteShader) {
        for (GLuint stage : {vertexShader, fragmentShader, userVertexShader, userFragmentShader}) {
            if (stage == 0)
                continue;
            // A shader object that is still attached is only marked for deletion, so each stage is
            // detached before it is deleted.
            if (program != 0)
                NB_GL(gl.DetachShader(program, stage));
            NB_GL(gl.DeleteShader(stage));
        }
    }
    if (program != 0 && gl.DeleteProgram)
        NB_GL(gl.DeleteProgram(program));
    if (vaoManager)
        vaoManager->Release();
    if (uniformBuffer != 0) {
        NB_GL(gl.DeleteBuffers(1, &uniformBuffer));
        NB_GL(gl.BindBuffer(GL_UNIFORM_BUFFER, 0));
    }
    Allocator::Current()->dealloc(blockCopy);
}

// Compiles one stage and returns its GL name, or 0 for no stage. `stage` 0 means vertex, any other
// value fragment. The source is handed to GL as consecutive strings: a generated prelude, the
// common text if it could be loaded, and the file's text. GL copies the strings, so the loaded
// texts may be freed on return. An unreadable file is always reported, a compile error only with
// debug output.
GLuint Shader::BuildStage(const NbString& file, const NbString& commonFile, int stage, bool userFile,
                          const char* userText, const NbVector<NbString>* defines, ResourceLoader* loader)
{
    // Without a file, or without a loader to read any file, there is no stage (and nothing to say).
    if (file.empty() || !loader)
        return 0;
    const char* user = userFile && userText ? userText : "";
    LoadedText text;
    if (!text.Load(loader, file)) {
        std::printf("could not shader file: \n%s\n", file.c_str());
        CheckGLErrors(NB_GL_CHECK_SITE);
        return 0;
    }
    LoadedText common;
    // A common file that cannot be loaded is no error; it selects the branch that sends two
    // strings instead of three.
    bool hasCommon = common.Load(loader, commonFile);

    GLuint object = NB_GL(gl.CreateShader(stage == 0 ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER));
    if (object == 0)
        return 0;
    NbString prelude;
    NbString body;
    if (hasCommon) {
        bool particleInstanced = commonFile.size() >= 18 && Contains(commonFile, "Particle-instanced");
        // Needs both the common file of a Billboard shader and the instancing define as the first
        // entry of `defines`; at a later position the define has no effect here.
        bool instancedBillboard = commonFile.size() >= 16 && Contains(commonFile, "Billboard-common") && defines &&
                                  !defines->empty() && (*defines)[0] == "BILLBOARD_SHADER_INSTANCED";
        const char* instancedLines = "#extension GL_ARB_shader_storage_buffer_object : enable\n"
                                     "#define BILLBOARD_SHADER_INSTANCED\n"
                                     "#extension GL_ARB_shader_draw_parameters : enable\n"
                                     "#extension GL_ARB_gpu_shader_int64 : enable\n";
        const char* uboLines = "#extension GL_ARB_uniform_buffer_object : enable\n#define USE_UBO\n";
        if (!particleInstanced) {
            // The instanced billboard gets a higher GLSL version and its own extensions, and no
            // USE_UBO even in a context that uses uniform buffers. The other shaders here get
            // version 450, plus the uniform buffer lines when useUBOs is set.
            if (instancedBillboard) {
                prelude = "#version 460\n";
                prelude += instancedLines;
            } else {
                prelude = "#version 450\n";
                if (useUBOs)
                    prelude += uboLines;
            }
        } else {
            prelude = "#version 450\n#extension GL_ARB_bindless_texture : require\n"
                      "#extension GL_ARB_gpu_shader_int64 : require\n";
            prelude += instancedBillboard ? instancedLines : (useUBOs ? uboLines : "");
        }
        if (userFile) {
            // The prelude already opens with a #version, and a second one further down would not
            // compile, so the file's own version line is left out. Its extensions move up into the
            // prelude, ahead of the common text, since they may not follow ordinary code.
            SplitText split = Split(text.Text());
            body = split.body;
            prelude += "#define OPENGL32\n";
            prelude += user;
            prelude += "\n";
            for (const NbString& extension : split.extensions)
                prelude += extension + "\n";
        } else {
            body = text.Text();
        }
        const char* sources[3] = {prelude.c_str(), common.Text(), body.c_str()};
        NB_GL(gl.ShaderSource(object, 3, sources, nullptr));
    } else {
        if (userFile) {
            SplitText split = Split(text.Text());
            body = split.body;
            if (split.version.empty())
                prelude = "#version 450\n";
            prelude += "#define OPENGL32\n";
            prelude += user;
            prelude += "\n";
            for (const NbString& extension : split.extensions)
                prelude += extension + "\n";
            // The common file was not loaded in this branch, but its name is still derived from
            // the core shader and so tells whether the user file is built for a particle shader.
            if (commonFile.size() >= 8 && Contains(commonFile, "Particle"))
                prelude += "#define PARTICLE_SHADER\n";
        } else {
            body = text.Text();
        }
        // For a core file the prelude is still empty at this point, so the file's own text has to
        // bring its #version and extensions.
        const char* sources[2] = {prelude.c_str(), body.c_str()};
        NB_GL(gl.ShaderSource(object, 2, sources, nullptr));
    }
    NB_GL(gl.CompileShader(object));

    GLint compiled = GL_FALSE;
    gl.GetShaderiv(object, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE) {
        if (Environment().debugOutput) {
            std::printf("GLSL compilation error detected in %s!\n", file.c_str());
            GLint logLength = 0;
            gl.GetShaderiv(object, GL_INFO_LOG_LENGTH, &logLength);
            // The log length includes the terminating null, so a length of 1 means an empty log.
            if (logLength > 1) {
                NbString log(static_cast<size_t>(logLength), '\0');
                gl.GetShaderInfoLog(object, logLength, nullptr, &log[0]);
                std::printf("%s\n", log.c_str());
            }
            CheckGLErrors(NB_GL_CHECK_SITE);
            PrintSource(object, file.c_str());
        }
        // The failed object is not kept, so it is not leaked either.
        gl.DeleteShader(object);
        return 0;
    }
    CheckGLErrors(NB_GL_CHECK_SITE);
    return object;
}

// Meant to run once per object, since the members it fills are not released first. Only a missing
// vertex stage stops it before the program is created; a missing fragment or user stage is just
// not attached, and the link decides whether the rest is enough. On false the object must still be
// destroyed to free what was made.
bool Shader::Load(const char* coreName, const char* userVertexFile, const char* userFragmentFile, bool objectNames,
                  const NbVector<NbString>* defines, ResourceLoader* loader)
{
    if (!context || !gl.CreateShader || !gl.CreateProgram || !gl.LinkProgram || !stream)
        return false;
    FileNames names = DeriveFileNames(coreName);
    const RendererEnvironment& environment = Environment();
    // A null file name becomes an empty one, for which BuildStage returns 0 without a message.
    NbString userVertex = userVertexFile ? userVertexFile : "";
    NbString userFragment = userFragmentFile ? userFragmentFile : "";
    vertexShader = BuildStage(names.vertex, names.common, 0, false, nullptr, defines, loader);
    fragmentShader = BuildStage(names.fragment, names.common, 1, false, nullptr, defines, loader);
    userVertexShader = BuildStage(userVertex, names.common, 0, true, environment.userVertexText, defines, loader);
    userFragmentShader = BuildStage(userFragment, names.common, 1, true, environment.userFragmentText, defines, loader);
    if (environment.debugOutput) {
        // The stage is also 0 when no user file was named, so this message alone does not mean
        // that a file was broken.
        if (userVertexShader == 0)
            std::printf("could not load user vertex shader for: \n\t vertex  shader: %s\n\t fragment shader: %s\n",
                        names.vertex.c_str(), names.fragment.c_str());
        if (userFragmentShader == 0)
            std::printf("could not load user fragment shader for: \n\t vertex  shader: %s\n\t fragment shader: %s\n",
                        names.vertex.c_str(), names.fragment.c_str());
    }
    if (objectNames && gl.ObjectLabel) {
        auto label = [](GLuint object, const char* prefix, const NbString& file) {
            if (object == 0)
                return;
            NbString text = NbString(prefix) + file;
            // The length -1 tells GL that the label ends at its null character.
            NB_GL(gl.ObjectLabel(GL_SHADER, object, -1, text.c_str()));
        };
        label(vertexShader, "Nimbara Vertex Shader: ", names.vertex);
        label(fragmentShader, "Nimbara Fragment Shader: ", names.fragment);
        label(userVertexShader, "Nimbara User Vertex Shader: ", userVertex);
        label(userFragmentShader, "Nimbara User Fragment Shader: ", userFragment);
    }
    // Without a vertex stage the program cannot link; nothing is created for it.
    if (vertexShader == 0)
        return false;

    program = NB_GL(gl.CreateProgram());
    if (program == 0)
        return false;
    for (GLuint stage : {vertexShader, fragmentShader, userVertexShader, userFragmentShader}) {
        if (stage != 0)
            NB_GL(gl.AttachShader(program, stage));
    }
    // These objects belong to the context. They are attached but not remembered here, so the
    // destructor neither detaches nor deletes them; deleting the program detaches them.
    for (GLuint id : context->GetUserShaders())
        NB_GL(gl.AttachShader(program, id));
    // The fixed locations every vertex array of the renderer is set up with.
    NB_GL(gl.BindAttribLocation(program, kVertexAttribLocation, "vertex"));
    NB_GL(gl.BindAttribLocation(program, kColorAttribLocation, "color"));
    NB_GL(gl.BindAttribLocation(program, kTexcoordAttribLocation, "texcoord"));
    // Like the attribute locations, this takes effect at the next link, so it has to come before
    // LinkProgram.
    if (gl.BindFragDataLocation)
        NB_GL(gl.BindFragDataLocation(program, 0, "fragColor"));
    NB_GL(gl.LinkProgram(program));

    GLint linked = GL_FALSE;
    gl.GetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        if (environment.debugOutput) {
            std::printf("GLSL link error detected in %s!\n", coreName ? coreName : "");
            GLint logLength = 0;
            gl.GetProgramiv(program, GL_INFO_LOG_LENGTH, &logLength);
            if (logLength > 1) {
                NbString log(static_cast<size_t>(logLength), '\0');
                gl.GetProgramInfoLog(program, logLength, nullptr, &log[0]);
                std::printf("%s\n", log.c_str());
            }
            CheckGLErrors(NB_GL_CHECK_SITE);
            std::printf("-------- BEGIN SHADER SOURCE:  '%s' --------\n", coreName ? coreName : "");
            std::printf("-------- END SHADER SOURCE:    '%s' --------\n", coreName ? coreName : "");
        }
        return false;
    }

    // Samplers: the first on unit 0, the second on unit 1. Set on GL at once: the program is new.
    auto setSampler = [this](GLint location, GLint unit) {
        // ProgramUniform1i names its program, while Uniform1i writes to the program in use. That
        // is why the program is put in use below before the first sampler is set.
        if (hasProgramUniforms)
            NB_GL(gl.ProgramUniform1i(program, location, unit));
        else
            NB_GL(gl.Uniform1i(location, unit));
    };
    GLint previous = 0;
    if (!hasProgramUniforms) {
        glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
        NB_GL(gl.UseProgram(program));
    }
    // The 3D names are tried only when "nb_tex2D" is absent, and a second sampler only when its
    // first exists. A program with "nb_tex3D" and "nb_tex3D2" gets units 0 and 1. Samplers start
    // out on unit 0, so without this step the second would read the first one's texture.
    GLint first = GetUniformLocation("nb_tex2D");
    GLint second = -1;
    if (first != -1) {
        setSampler(first, 0);
        second = GetUniformLocation("nb_tex2D2");
    } else {
        GLint first3D = GetUniformLocation("nb_tex3D");
        if (first3D != -1) {
            setSampler(first3D, 0);
            second = GetUniformLocation("nb_tex3D2");
        }
    }
    if (second != -1)
        setSampler(second, 1);
    if (!hasProgramUniforms)
        NB_GL(gl.UseProgram(0));

    // ReflectUniformBlock sets blockSize, so the size must be tested after the call. If no block
    // is found, uniformBuffer stays 0 and the constants are handled as plain uniforms.
    if (useUBOs && ReflectUniformBlock() && blockSize > 0) {
        NB_GL(gl.GenBuffers(1, &uniformBuffer));
        NB_GL(gl.BindBuffer(GL_UNIFORM_BUFFER, uniformBuffer));
        // Only reserves the storage; the contents arrive with UploadConstants.
        NB_GL(gl.BufferData(GL_UNIFORM_BUFFER, blockSize, nullptr, GL_DYNAMIC_DRAW));
        NB_GL(gl.BindBuffer(GL_UNIFORM_BUFFER, 0));
        blockCopy = static_cast<unsigned char*>(Allocator::Current()->alloc(static_cast<size_t>(blockSize)));
        // Members that are never set are then sent as zero rather than as leftover memory.
        if (blockCopy)
            std::memset(blockCopy, 0, static_cast<size_t>(blockSize));
    }
    // Attribute locations are settled by the link, so they can be queried only now.
    attribLocations.Query(program);
    CheckGLErrors(NB_GL_CHECK_SITE);
    return true;
}

// Looks through the active uniform blocks for the one named kBlockName, stores its size and
// binding, and fills blockOffsets from its members. Needs a linked program. Returns true once at
// least one member is recorded; without the program interface functions it returns false and
// nothing is changed.
bool Shader::ReflectUniformBlock()
{
    if (!gl.GetProgramInterfaceiv || !gl.GetProgramResourceiv || !gl.GetProgramResourceName)
        return false;
    GLint blockCount = 0;
    NB_GL(gl.GetProgramInterfaceiv(program, GL_UNIFORM_BLOCK, GL_ACTIVE_RESOURCES, &blockCount));
    bool mapped = false;
    for (GLint block = 0; block < blockCount && !mapped; ++block) {
        const GLenum blockProperties[] = {GL_NUM_ACTIVE_VARIABLES, GL_BUFFER_DATA_SIZE, GL_BUFFER_BINDING,
                                          GL_NAME_LENGTH};
        // Filled in the order of blockProperties: member count, data size in bytes, binding, name
        // length.
        GLint values[4] = {0, 0, 0, 0};
        NB_GL(gl.GetProgramResourceiv(program, GL_UNIFORM_BLOCK, static_cast<GLuint>(block), 4, blockProperties, 4,
                                      nullptr, values));
        if (values[3] <= 0)
            continue;
        NbString name(static_cast<size_t>(values[3]), '\0');
        NB_GL(gl.GetProgramResourceName(program, GL_UNIFORM_BLOCK, static_cast<GLuint>(block), values[3], nullptr,
                                        &name[0]));
        // The reported length counts the terminating null: 24 for the 23 characters of kBlockName.
        // Without cutting the string back, the comparison below would never match.
        name.resize(std::strlen(name.c_str()));
        if (name != kBlockName || values[0] <= 0)
            continue;
        blockSize = values[1];
        blockBinding = values[2];
        NbVector<GLint> indices(static_cast<size_t>(values[0]), 0);
        const GLenum activeVariables = GL_ACTIVE_VARIABLES;
        NB_GL(gl.GetProgramResourceiv(program, GL_UNIFORM_BLOCK, static_cast<GLuint>(block), 1, &activeVariables,
                                      values[0], nullptr, indices.data()));
        for (GLint index : indices) {
            const GLenum properties[] = {GL_NAME_LENGTH, GL_TYPE, GL_LOCATION, GL_OFFSET};
            GLint member[4] = {0, 0, 0, 0};
            NB_GL(gl.GetProgramResourceiv(program, GL_UNIFORM, static_cast<GLuint>(index), 4, properties, 4, nullptr,
                                          member));
            // Members of a uniform block have no location and report -1; a uniform with a real
            // location is not stored in the buffer.
            if (member[0] <= 0 || member[2] != -1)
                continue;
            NbString memberName(static_cast<size_t>(member[0]), '\0');
            NB_GL(gl.GetProgramResourceName(program, GL_UNIFORM, static_cast<GLuint>(index), member[0], nullptr,
                                            &memberName[0]));
            memberName.resize(std::strlen(memberName.c_str()));
            // The key is the name exactly as GL reports it, so the setters must be given the same
            // spelling to find the member.
            blockOffsets[memberName] = member[3];
            mapped = true;
        }
        break;
    }
    CheckGLErrors(NB_GL_CHECK_SITE);
    return mapped;
}

void Shader::Bind(OpenGlStream* through)
{
    through->UseProgram(program);
    if (uniformBuffer != 0)
        through->BindBufferBase(GL_UNIFORM_BUFFER, static_cast<GLuint>(blockBinding), uniformBuffer);
    through->CheckError(NB_GL_CHECK_SITE);
}

// Undoes Bind: clears the binding point the block used, then leaves no program in use.
void Shader::Unbind(OpenGlStream* through)
{
    if (uniformBuffer != 0)
        through->BindBufferBase(GL_UNIFORM_BUFFER, static_cast<GLuint>(blockBinding), 0);
    through->UseProgram(0);
    through->CheckError(NB_GL_CHECK_SITE);
}

// The setters change only the CPU copy, so constants set after this call wait for the next one.
// Does nothing for a shader without a block.
void Shader::UploadConstants(OpenGlStream* through)
{
    if (uniformBuffer == 0 || !blockCopy)
        return;
    through->NamedBufferSubData(uniformBuffer, 0, blockSize, blockCopy, true);
    through->CheckError(NB_GL_CHECK_SITE);
}

// Asks GL directly rather than through the stream, and only the first time for each name. The
// cache is never emptied, which holds as long as the program is linked only once.
GLint Shader::GetUniformLocation(const char* name)
{
    if (!name || program == 0)
        return -1;
    NbString key(name);
    auto found = locationCache.find(key);
    if (found != locationCache.end())
        return found->second;
    GLint location = NB_GL(gl.GetUniformLocation(program, name));
    locationCache[key] = location;
    return location;
}

int Shader::MemberOffset(const char* name) const
{
    if (!name)
        return -1;
    auto found = blockOffsets.find(NbString(name));
    return found == blockOffsets.end() ? -1 : found->second;
}

// Refused writes are dropped silently. With a block of 80 bytes and a 64-byte matrix, offset 16 is
// accepted (80 - 64 = 16) and 17 is not. Testing `bytes` against the block size first keeps the
// subtraction from going negative, and subtracting avoids an overflow of offset + bytes.
void Shader::WriteBlock(int offset, const void* data, int bytes)
{
    // A location from the host is checked against the block: nothing outside it is written.
    if (!blockCopy || offset < 0 || bytes > blockSize || offset > blockSize - bytes)
        return;
    std::memcpy(blockCopy + offset, data, static_cast<size_t>(bytes));
}

// The result is meant for the AtLocation setters of this same shader, as it may be a byte offset
// or a GL location. With a uniform buffer, a plain uniform outside the block gives -1 here, though
// the by-name setters can still reach it.
int Shader::GetConstantLocation(const char* name)
{
    if (uniformBuffer != 0) {
        int offset = MemberOffset(name);
        CheckGLErrors(NB_GL_CHECK_SITE);
        return offset;
    }
    return GetUniformLocation(name);
}

// Returns true for an unknown name too: the lookup gives -1, and UploadInt ignores that.
bool Shader::SetConstantInt(const char* name, int value)
{
    int offset = MemberOffset(name);
    if (offset != -1 && blockCopy) {
        WriteBlock(offset, &value, 4);
        return true;
    }
    GLint location = GetUniformLocation(name);
    CheckGLErrors(NB_GL_CHECK_SITE);
    UploadInt(location, value);
    return true;
}

bool Shader::SetConstantVector4(const char* name, const float* values)
{
    if (!values)
        return false;
    int offset = MemberOffset(name);
    if (offset != -1 && blockCopy) {
        WriteBlock(offset, values, 16);
        return true;
    }
    GLint location = GetUniformLocation(name);
    CheckGLErrors(NB_GL_CHECK_SITE);
    UploadVector4(location, values);
    return true;
}

bool Shader::SetConstantMatrix4(const char* name, const float* values)
{
    if (!values)
        return false;
    int offset = MemberOffset(name);
    if (offset != -1 && blockCopy) {
        // Goes through the location setter because that one transposes the matrix for the block; a
        // direct WriteBlock would store the rows as columns.
        SetConstantMatrix4AtLocation(offset, values);
        return true;
    }
    GLint location = GetUniformLocation(name);
    CheckGLErrors(NB_GL_CHECK_SITE);
    UploadMatrix4(location, values);
    return true;
}

void Shader::SetConstantVector4AtLocation(int location, const float* values)
{
    if (location == -1 || !values)
        return;
    if (uniformBuffer != 0 && blockCopy) {
        WriteBlock(location, values, 16);
        return;
    }
    UploadVector4(location, values);
}

void Shader::SetConstantMatrix4AtLocation(int location, const float* values)
{
    if (location == -1 || !values)
        return;
    if (uniformBuffer != 0 && blockCopy) {
        // Blocks hold matrices by column unless declared otherwise, while `values` is by row. The
        // element at row 0, column 3 moves from values[3] to transposed[12]. The 64 bytes written
        // are the 16 floats.
        float transposed[16];
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j)
                transposed[j * 4 + i] = values[i * 4 + j];
        }
        WriteBlock(location, transposed, 64);
        return;
    }
    UploadMatrix4(location, values);
}

// The form without a program writes to whichever program is in use, so the caller brackets it with
// PreConstantsSet and PostConstantsSet. The other two uploads follow the same rule.
void Shader::UploadInt(GLint location, int value)
{
    if (location == -1)
        return;
    if (hasProgramUniforms)
        stream->ProgramUniform1i(program, location, value);
    else
        stream->Uniform1i(location, value);
    stream->CheckError(NB_GL_CHECK_SITE);
}

void Shader::UploadVector4(GLint location, const float* values)
{
    if (location == -1)
        return;
    if (hasProgramUniforms)
        stream->ProgramUniform4f(program, location, values[0], values[1], values[2], values[3]);
    else
        stream->Uniform4f(location, values[0], values[1], values[2], values[3]);
    stream->CheckError(NB_GL_CHECK_SITE);
}

void Shader::UploadMatrix4(GLint location, const float* values)
{
    if (location == -1)
        return;
    // GL_TRUE makes GL transpose the row-major values, so they are passed as they are, unlike
    // those for the block.
    if (hasProgramUniforms)
        stream->ProgramUniformMatrix4fv(program, location, 1, GL_TRUE, values);
    else
        stream->UniformMatrix4fv(location, 1, GL_TRUE, values);
    stream->CheckError(NB_GL_CHECK_SITE);
}

// Call before a run of setters. Where uniforms can be written only to the program in use, this
// puts it in use; with program uniforms the uploads name the program themselves. Returns true even
// when there was nothing to do.
bool Shader::PreConstantsSet()
{
    if (!useUBOs && !hasProgramUniforms && program != 0)
        stream->UseProgram(program);
    return true;
}

// Tests the same condition as PreConstantsSet, so the two stay paired. It leaves no program in
// use, so Bind has to follow before drawing.
bool Shader::PostConstantsSet()
{
    if (!useUBOs && !hasProgramUniforms && program != 0)
        stream->UseProgram(0);
    return true;
}

}  // namespace Nimbara
