/*
 * Fills the table of GL entry points and works out what the current context supports.
 * LoadGLFunctions picks the EGL or GLX loader, stores every address it returns, reads the version
 * and extensions, then clears the slots the context does not offer and records the result in
 * glCapabilities. The order matters, because reading the extensions already calls through the
 * table. The Supports functions afterwards answer from those slots and flags without asking GL
 * again.
 */
#include "GLFunctions.h"

#include <EGL/egl.h>
#include <GL/glx.h>

#include <cstdlib>
#include <cstring>

namespace Nimbara {

// After LoadGLFunctions a null slot means the context does not offer the call, so optional entry
// points are tested before use.
GLFunctions gl;
GLCapabilities glCapabilities;

namespace {

// Position i holds the name of the GLExtension whose value is i; MatchGLExtension and
// GLExtensionName both convert between the two by index.
const char* const kExtensionNames[] = {
#define NB_GL_EXTENSION_NAME(token) "GL_" #token,
    NB_GL_EXTENSIONS(NB_GL_EXTENSION_NAME)
#undef NB_GL_EXTENSION_NAME
};
static_assert(sizeof(kExtensionNames) / sizeof(kExtensionNames[0]) == kGLExtensionCount, "one name per extension");

// Where an entry point comes from: its name, how to store it in `gl`, and when the context has it.
struct EntryPoint {
    const char* name;
    void (*store)(GLProc proc);  // null clears the slot
    int major;
    int minor;
    GLExtension extension;
};

// The list macro expands to one row per entry point: the token GetStringi gives the name
// "glGetStringi" and a function that writes gl.GetStringi. The lambdas capture nothing, which lets
// them convert to plain function pointers.
const EntryPoint kEntryPoints[] = {
#define NB_GL_ENTRY_TABLE(type, name, major, minor, extension)                                                         \
    {"gl" #name, [](GLProc proc) { gl.name = reinterpret_cast<type>(proc); }, major, minor, GLExtension::extension},
    NB_GL_ENTRY_POINTS(NB_GL_ENTRY_TABLE)
#undef NB_GL_ENTRY_TABLE
};

// Compares the minor number only when the major ones are equal: 4.0 satisfies 3.2, while 3.1 does
// not.
bool VersionAtLeast(const GLDriverInfo& driver, int major, int minor)
{
    return driver.major > major || (driver.major == major && driver.minor >= minor);
}

// A core version or the extension is enough. A major of 0 means no core version provides the
// entry, and CoreOnly means no extension does, so it must be ruled out before it is used as an
// index.
bool Offers(const GLDriverInfo& driver, const EntryPoint& entry)
{
    if (entry.major > 0 && VersionAtLeast(driver, entry.major, entry.minor))
        return true;
    return entry.extension != GLExtension::CoreOnly && driver.extensions[static_cast<int>(entry.extension)];
}

GLProc EglLoader(const char* name, void*)
{
    return reinterpret_cast<GLProc>(eglGetProcAddress(name));
}

GLProc GlxLoader(const char* name, void*)
{
    return reinterpret_cast<GLProc>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
}

}  // namespace

// The result serves as an identity to compare, as FramebufferManager does; null means that neither
// EGL nor GLX has a current context.
void* CurrentGLContext()
{
    // eglGetCurrentContext answers for the API bound on this thread; a host that made a desktop GL
    // context current through EGL has bound EGL_OPENGL_API.
    EGLContext egl = eglGetCurrentContext();
    if (egl != EGL_NO_CONTEXT)
        return egl;
    return glXGetCurrentContext();
}

GLProc GetGLProcAddress(const char* name)
{
    if (eglGetCurrentContext() != EGL_NO_CONTEXT)
        return EglLoader(name, nullptr);
    if (glXGetCurrentContext())
        return GlxLoader(name, nullptr);
    return nullptr;
}

// Reads the leading "major.minor" and ignores what follows: "4.6.0" gives 4 and 6, and "OpenGL ES
// 3.2" gives 3 and 2. On failure the outputs keep their old values.
bool ParseGLVersion(const char* text, int& major, int& minor)
{
    if (!text)
        return false;
    const char* esPrefix = "OpenGL ES ";
    if (std::strncmp(text, esPrefix, std::strlen(esPrefix)) == 0)
        text += std::strlen(esPrefix);
    // strtol would accept leading spaces and a sign, so the first character must be a digit.
    if (*text < '0' || *text > '9')
        return false;
    char* end = nullptr;
    long parsedMajor = std::strtol(text, &end, 10);
    if (*end != '.' || end[1] < '0' || end[1] > '9')
        return false;
    long parsedMinor = std::strtol(end + 1, &end, 10);
    if (parsedMajor > 99 || parsedMinor > 99)
        return false;
    major = static_cast<int>(parsedMajor);
    minor = static_cast<int>(parsedMinor);
    return true;
}

GLExtension MatchGLExtension(const char* name)
{
    if (!name)
        return GLExtension::CoreOnly;
    for (int i = 0; i < kGLExtensionCount; ++i) {
        if (std::strcmp(name, kExtensionNames[i]) == 0)
            return static_cast<GLExtension>(i);
    }
    return GLExtension::CoreOnly;
}

const char* GLExtensionName(GLExtension extension)
{
    int index = static_cast<int>(extension);
    return index >= 0 && index < kGLExtensionCount ? kExtensionNames[index] : "";
}

// Stores whatever the loader returns. A non-null address does not prove support, since both
// loaders may return one for a function the context lacks; ApplyGLRequirements sorts those out.
void LoadRawGLFunctions(GLProcLoader loader, void* user)
{
    for (const EntryPoint& entry : kEntryPoints)
        entry.store(loader(entry.name, user));
}

GLDriverInfo ReadGLDriverInfo()
{
    GLDriverInfo driver;
    if (!ParseGLVersion(reinterpret_cast<const char*>(glGetString(GL_VERSION)), driver.major, driver.minor)) {
        // The integer queries exist from GL 3.0 on. An older context raises an error and leaves
        // the zeros, and the loop at the end clears that error.
        GLint major = 0;
        GLint minor = 0;
        glGetIntegerv(GL_MAJOR_VERSION, &major);
        glGetIntegerv(GL_MINOR_VERSION, &minor);
        driver.major = major;
        driver.minor = minor;
    }
    // Profiles begin with GL 3.2, so the mask is not queried on an older context.
    if (VersionAtLeast(driver, 3, 2)) {
        GLint mask = 0;
        glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
        driver.coreProfile = (mask & GL_CONTEXT_CORE_PROFILE_BIT) != 0;
    }
    // The indexed extension list exists from GL 3.0 on; before that the renderer reads none.
    if (gl.GetStringi && VersionAtLeast(driver, 3, 0)) {
        GLint count = 0;
        glGetIntegerv(GL_NUM_EXTENSIONS, &count);
        for (GLint i = 0; i < count; ++i) {
            GLExtension known =
                MatchGLExtension(reinterpret_cast<const char*>(gl.GetStringi(GL_EXTENSIONS, static_cast<GLuint>(i))));
            // CoreOnly is the answer for a name outside the table, so extensions the renderer does
            // not know are dropped here.
            if (known != GLExtension::CoreOnly)
                driver.extensions[static_cast<int>(known)] = true;
        }
    }
    // Clear what the queries may have raised, so the first check of the caller starts clean.
    while (glGetError() != GL_NO_ERROR) {
    }
    return driver;
}

// Only clears slots and never fills them, so applying a richer driver description later needs
// LoadRawGLFunctions first. It works on a copy because the extension flags may be reset.
void ApplyGLRequirements(const GLDriverInfo& given)
{
    GLDriverInfo driver = given;
    // glGetStringi first: without it no extension can have been read.
    for (const EntryPoint& entry : kEntryPoints) {
        if (std::strcmp(entry.name, "glGetStringi") == 0 && !Offers(driver, entry))
            entry.store(nullptr);
    }
    if (!gl.GetStringi) {
        for (bool& listed : driver.extensions)
            listed = false;
    }
    // Runs after the flags are settled; otherwise entries that depend on an extension could
    // survive the loss of glGetStringi.
    for (const EntryPoint& entry : kEntryPoints) {
        if (!Offers(driver, entry))
            entry.store(nullptr);
    }

    // Must come before the flags below, because HasExtension reads the extensions from
    // glCapabilities.driver.
    glCapabilities.driver = driver;
    glCapabilities.depthRangeNV = gl.DepthRangedNV != nullptr;
    // Queries count as available only when the full set is present, so code that checks this flag
    // need not test each slot.
    glCapabilities.occlusionQueries = gl.GenQueries && gl.DeleteQueries && gl.IsQuery && gl.BeginQuery && gl.EndQuery &&
                                      gl.GetQueryiv && gl.GetQueryObjectiv && gl.GetQueryObjectuiv;
    // Float formats (GL_RGB32F and kin) are core since GL 3.0; before it two extensions offer them.
    glCapabilities.floatTextures = VersionAtLeast(driver, 3, 0) || HasExtension(GLExtension::ATI_texture_float) ||
                                   HasExtension(GLExtension::ARB_texture_float);
    // Multisample state (GL_SAMPLE_ALPHA_TO_COVERAGE) is core since GL 1.3.
    glCapabilities.multisample = VersionAtLeast(driver, 1, 3) || HasExtension(GLExtension::ARB_multisample);
}

// Without a current context it returns false and leaves the table and the capabilities as they
// were.
bool LoadGLFunctions()
{
    GLProcLoader loader = nullptr;
    if (eglGetCurrentContext() != EGL_NO_CONTEXT)
        loader = EglLoader;
    else if (glXGetCurrentContext())
        loader = GlxLoader;
    else
        return false;
    LoadRawGLFunctions(loader, nullptr);
    ApplyGLRequirements(ReadGLDriverInfo());
    return true;
}

// Walks the live list of the current context, so it also finds extensions that have no GLExtension
// value. HasExtension reads the recorded flags instead and makes no GL call.
bool HasGLExtension(const char* name)
{
    if (!gl.GetStringi || !name)
        return false;
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const char* listed = reinterpret_cast<const char*>(gl.GetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (listed && std::strcmp(listed, name) == 0)
            return true;
    }
    return false;
}

bool HasExtension(GLExtension extension)
{
    int index = static_cast<int>(extension);
    return index >= 0 && index < kGLExtensionCount && glCapabilities.driver.extensions[index];
}

// Needs the extension to be listed as well as the entry points, including the program interface
// queries; a high enough version number alone does not satisfy it.
bool SupportsUBOs()
{
    return HasExtension(GLExtension::ARB_uniform_buffer_object) && gl.BindBufferBase && gl.GetUniformBlockIndex &&
           gl.UniformBlockBinding && gl.GetActiveUniformBlockiv && gl.GetActiveUniformsiv && gl.GetUniformIndices &&
           gl.GetProgramInterfaceiv && gl.GetProgramResourceiv && gl.GetProgramResourceName;
}

bool SupportsSSBOs()
{
    return HasExtension(GLExtension::ARB_shader_storage_buffer_object);
}

bool Supports64Bit()
{
    return HasExtension(GLExtension::ARB_gpu_shader_int64);
}

bool SupportsBindlessTextures()
{
    return HasExtension(GLExtension::ARB_bindless_texture) && gl.GetTextureHandleARB;
}

// Combines three groups: separate vertex formats and bindings, the bindless multi-draw call, and
// the shader extensions for storage buffers and draw parameters. One missing piece turns the whole
// path off.
bool SupportsBindlessIndirectRendering()
{
    return gl.BindVertexBuffer && gl.VertexAttribFormat && gl.VertexAttribBinding &&
           gl.MultiDrawElementsIndirectBindlessNV && HasExtension(GLExtension::ARB_shader_storage_buffer_object) &&
           HasExtension(GLExtension::NV_bindless_multi_draw_indirect) &&
           HasExtension(GLExtension::ARB_shader_draw_parameters);
}

// The slot is enough here, because ApplyGLRequirements has already cleared it where neither
// version nor extension offers the call.
bool SupportsInstancing()
{
    return gl.DrawElementsInstanced != nullptr;
}

bool SupportsFloatTextures()
{
    return glCapabilities.floatTextures;
}

bool SupportsProgramUniforms()
{
    return HasExtension(GLExtension::ARB_separate_shader_objects) && gl.ProgramUniform1i && gl.ProgramUniform1f &&
           gl.ProgramUniform2f && gl.ProgramUniform3f && gl.ProgramUniform4f && gl.ProgramUniformMatrix4fv;
}

}  // namespace Nimbara
