// The OpenGL binding of the renderer library: the current GL context, the entry points newer than
// OpenGL 1.1 and the capability answers derived from the driver's version and extension list.
//
// The library links only the OpenGL 1.1 functions (libOpenGL) and GLU. Every newer function is
// looked up at run time, once per SetEnvironment, from the context current on the calling thread:
// through EGL when an EGL context is current, else through GLX. A dispatching GL library (glvnd)
// hands out a callable stub for any name, including names the driver has never heard of, so a
// non-null lookup proves nothing. Each entry point therefore carries the GL version that made it
// core and the extension that offers it before that; when neither holds for the current context,
// the pointer is cleared. After LoadGLFunctions a non-null pointer in `gl` means "this context
// really has the function", which is what every test of an entry point relies on.
//
// Extensions are matched by whole name only: "GL_ARB_multisample" never matches
// "GL_ARB_multisample_extended".
//
// Threads: the entry points and capability flags are process-wide and written only by
// LoadGLFunctions (SetEnvironment); everything else only reads them.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

namespace Nimbara {

// gl.h of Mesa declares GL 1.3 itself and so keeps glext.h from typing this one entry point.
typedef void(APIENTRYP NbClientActiveTextureProc)(GLenum texture);

// Extensions the renderer asks about: X(token) names the extension "GL_" #token.
#define NB_GL_EXTENSIONS(X)                                                                                            \
    X(ARB_bindless_texture)                                                                                            \
    X(ARB_buffer_storage)                                                                                              \
    X(ARB_direct_state_access)                                                                                         \
    X(ARB_draw_indirect)                                                                                               \
    X(ARB_draw_instanced)                                                                                              \
    X(ARB_framebuffer_object)                                                                                          \
    X(ARB_gpu_shader_fp64)                                                                                             \
    X(ARB_gpu_shader_int64)                                                                                            \
    X(ARB_instanced_arrays)                                                                                            \
    X(ARB_map_buffer_range)                                                                                            \
    X(ARB_multi_draw_indirect)                                                                                         \
    X(ARB_multisample)                                                                                                 \
    X(ARB_program_interface_query)                                                                                     \
    X(ARB_sampler_objects)                                                                                             \
    X(ARB_separate_shader_objects)                                                                                     \
    X(ARB_shader_draw_parameters)                                                                                      \
    X(ARB_shader_objects)                                                                                              \
    X(ARB_shader_storage_buffer_object)                                                                                \
    X(ARB_sync)                                                                                                        \
    X(ARB_texture_float)                                                                                               \
    X(ARB_uniform_buffer_object)                                                                                       \
    X(ARB_vertex_array_object)                                                                                         \
    X(ARB_vertex_attrib_binding)                                                                                       \
    X(ATI_texture_float)                                                                                               \
    X(EXT_framebuffer_object)                                                                                          \
    X(KHR_debug)                                                                                                       \
    X(NV_bindless_multi_draw_indirect)                                                                                 \
    X(NV_depth_buffer_float)                                                                                           \
    X(NV_shader_buffer_load)                                                                                           \
    X(NV_vertex_buffer_unified_memory)

enum class GLExtension : int {
#define NB_GL_EXTENSION_ENUM(token) token,
    NB_GL_EXTENSIONS(NB_GL_EXTENSION_ENUM)
#undef NB_GL_EXTENSION_ENUM
        Count,
    // No extension: an entry point that only a GL version offers, or an unknown name.
    CoreOnly = -1,
};
inline constexpr int kGLExtensionCount = static_cast<int>(GLExtension::Count);

// The entry points looked up at run time: X(function-pointer type, name without "gl", GL version
// major, minor that made it core (0, 0: never core), extension that offers it otherwise).
#define NB_GL_ENTRY_POINTS(X)                                                                                          \
    /* NV bindless buffers and multi-draw */                                                                           \
    X(PFNGLGETBUFFERPARAMETERUI64VNVPROC, GetBufferParameterui64vNV, 0, 0, NV_shader_buffer_load)                      \
    X(PFNGLGETNAMEDBUFFERPARAMETERUI64VNVPROC, GetNamedBufferParameterui64vNV, 0, 0, NV_shader_buffer_load)            \
    X(PFNGLISBUFFERRESIDENTNVPROC, IsBufferResidentNV, 0, 0, NV_shader_buffer_load)                                    \
    X(PFNGLMAKEBUFFERRESIDENTNVPROC, MakeBufferResidentNV, 0, 0, NV_shader_buffer_load)                                \
    X(PFNGLMAKEBUFFERNONRESIDENTNVPROC, MakeBufferNonResidentNV, 0, 0, NV_shader_buffer_load)                          \
    X(PFNGLISNAMEDBUFFERRESIDENTNVPROC, IsNamedBufferResidentNV, 0, 0, NV_shader_buffer_load)                          \
    X(PFNGLMAKENAMEDBUFFERRESIDENTNVPROC, MakeNamedBufferResidentNV, 0, 0, NV_shader_buffer_load)                      \
    X(PFNGLMAKENAMEDBUFFERNONRESIDENTNVPROC, MakeNamedBufferNonResidentNV, 0, 0, NV_shader_buffer_load)                \
    X(PFNGLVERTEXATTRIBFORMATNVPROC, VertexAttribFormatNV, 0, 0, NV_vertex_buffer_unified_memory)                      \
    X(PFNGLBUFFERADDRESSRANGENVPROC, BufferAddressRangeNV, 0, 0, NV_vertex_buffer_unified_memory)                      \
    X(PFNGLBINDVERTEXBUFFERPROC, BindVertexBuffer, 4, 3, ARB_vertex_attrib_binding)                                    \
    X(PFNGLVERTEXATTRIBFORMATPROC, VertexAttribFormat, 4, 3, ARB_vertex_attrib_binding)                                \
    X(PFNGLVERTEXATTRIBBINDINGPROC, VertexAttribBinding, 4, 3, ARB_vertex_attrib_binding)                              \
    X(PFNGLMULTIDRAWELEMENTSINDIRECTBINDLESSNVPROC, MultiDrawElementsIndirectBindlessNV, 0, 0,                         \
      NV_bindless_multi_draw_indirect)                                                                                 \
    /* bindless textures */                                                                                            \
    X(PFNGLGETTEXTUREHANDLEARBPROC, GetTextureHandleARB, 0, 0, ARB_bindless_texture)                                   \
    X(PFNGLGETTEXTURESAMPLERHANDLEARBPROC, GetTextureSamplerHandleARB, 0, 0, ARB_bindless_texture)                     \
    X(PFNGLMAKETEXTUREHANDLERESIDENTARBPROC, MakeTextureHandleResidentARB, 0, 0, ARB_bindless_texture)                 \
    X(PFNGLMAKETEXTUREHANDLENONRESIDENTARBPROC, MakeTextureHandleNonResidentARB, 0, 0, ARB_bindless_texture)           \
    X(PFNGLISTEXTUREHANDLERESIDENTARBPROC, IsTextureHandleResidentARB, 0, 0, ARB_bindless_texture)                     \
    X(PFNGLUNIFORMHANDLEUI64ARBPROC, UniformHandleui64ARB, 0, 0, ARB_bindless_texture)                                 \
    X(PFNGLUNIFORMHANDLEUI64VARBPROC, UniformHandleui64vARB, 0, 0, ARB_bindless_texture)                               \
    X(PFNGLPROGRAMUNIFORMHANDLEUI64ARBPROC, ProgramUniformHandleui64ARB, 0, 0, ARB_bindless_texture)                   \
    X(PFNGLPROGRAMUNIFORMHANDLEUI64VARBPROC, ProgramUniformHandleui64vARB, 0, 0, ARB_bindless_texture)                 \
    /* old object queries, NV depth range */                                                                           \
    X(PFNGLGETOBJECTPARAMETERIVARBPROC, GetObjectParameterivARB, 0, 0, ARB_shader_objects)                             \
    X(PFNGLGETINFOLOGARBPROC, GetInfoLogARB, 0, 0, ARB_shader_objects)                                                 \
    X(PFNGLDEPTHRANGEDNVPROC, DepthRangedNV, 0, 0, NV_depth_buffer_float)                                              \
    /* direct state access and storage */                                                                              \
    X(PFNGLGENERATETEXTUREMIPMAPPROC, GenerateTextureMipmap, 4, 5, ARB_direct_state_access)                            \
    X(PFNGLNAMEDBUFFERDATAPROC, NamedBufferData, 4, 5, ARB_direct_state_access)                                        \
    X(PFNGLNAMEDBUFFERSUBDATAPROC, NamedBufferSubData, 4, 5, ARB_direct_state_access)                                  \
    X(PFNGLGETNAMEDBUFFERSUBDATAPROC, GetNamedBufferSubData, 4, 5, ARB_direct_state_access)                            \
    X(PFNGLGETNAMEDBUFFERPARAMETERIVPROC, GetNamedBufferParameteriv, 4, 5, ARB_direct_state_access)                    \
    X(PFNGLTEXTUREPARAMETERIPROC, TextureParameteri, 4, 5, ARB_direct_state_access)                                    \
    X(PFNGLGETTEXTUREPARAMETERIVPROC, GetTextureParameteriv, 4, 5, ARB_direct_state_access)                            \
    X(PFNGLCREATEBUFFERSPROC, CreateBuffers, 4, 5, ARB_direct_state_access)                                            \
    X(PFNGLCREATESAMPLERSPROC, CreateSamplers, 4, 5, ARB_direct_state_access)                                          \
    X(PFNGLNAMEDBUFFERSTORAGEPROC, NamedBufferStorage, 4, 5, ARB_direct_state_access)                                  \
    X(PFNGLMAPNAMEDBUFFERRANGEPROC, MapNamedBufferRange, 4, 5, ARB_direct_state_access)                                \
    X(PFNGLUNMAPNAMEDBUFFERPROC, UnmapNamedBuffer, 4, 5, ARB_direct_state_access)                                      \
    X(PFNGLBUFFERSTORAGEPROC, BufferStorage, 4, 4, ARB_buffer_storage)                                                 \
    /* indirect drawing */                                                                                             \
    X(PFNGLMULTIDRAWARRAYSINDIRECTPROC, MultiDrawArraysIndirect, 4, 3, ARB_multi_draw_indirect)                        \
    X(PFNGLMULTIDRAWELEMENTSINDIRECTPROC, MultiDrawElementsIndirect, 4, 3, ARB_multi_draw_indirect)                    \
    X(PFNGLDRAWARRAYSINDIRECTPROC, DrawArraysIndirect, 4, 0, ARB_draw_indirect)                                        \
    X(PFNGLDRAWELEMENTSINDIRECTPROC, DrawElementsIndirect, 4, 0, ARB_draw_indirect)                                    \
    /* debugging and labels */                                                                                         \
    X(PFNGLDEBUGMESSAGECONTROLPROC, DebugMessageControl, 4, 3, KHR_debug)                                              \
    X(PFNGLDEBUGMESSAGEINSERTPROC, DebugMessageInsert, 4, 3, KHR_debug)                                                \
    X(PFNGLDEBUGMESSAGECALLBACKPROC, DebugMessageCallback, 4, 3, KHR_debug)                                            \
    X(PFNGLGETDEBUGMESSAGELOGPROC, GetDebugMessageLog, 4, 3, KHR_debug)                                                \
    X(PFNGLPUSHDEBUGGROUPPROC, PushDebugGroup, 4, 3, KHR_debug)                                                        \
    X(PFNGLPOPDEBUGGROUPPROC, PopDebugGroup, 4, 3, KHR_debug)                                                          \
    X(PFNGLOBJECTLABELPROC, ObjectLabel, 4, 3, KHR_debug)                                                              \
    X(PFNGLGETOBJECTLABELPROC, GetObjectLabel, 4, 3, KHR_debug)                                                        \
    X(PFNGLOBJECTPTRLABELPROC, ObjectPtrLabel, 4, 3, KHR_debug)                                                        \
    X(PFNGLGETOBJECTPTRLABELPROC, GetObjectPtrLabel, 4, 3, KHR_debug)                                                  \
    /* program interface query */                                                                                      \
    X(PFNGLGETPROGRAMINTERFACEIVPROC, GetProgramInterfaceiv, 4, 3, ARB_program_interface_query)                        \
    X(PFNGLGETPROGRAMRESOURCEIVPROC, GetProgramResourceiv, 4, 3, ARB_program_interface_query)                          \
    X(PFNGLGETPROGRAMRESOURCENAMEPROC, GetProgramResourceName, 4, 3, ARB_program_interface_query)                      \
    /* program uniforms, double uniforms */                                                                            \
    X(PFNGLPROGRAMUNIFORM1IPROC, ProgramUniform1i, 4, 1, ARB_separate_shader_objects)                                  \
    X(PFNGLPROGRAMUNIFORM1FPROC, ProgramUniform1f, 4, 1, ARB_separate_shader_objects)                                  \
    X(PFNGLPROGRAMUNIFORM2FPROC, ProgramUniform2f, 4, 1, ARB_separate_shader_objects)                                  \
    X(PFNGLPROGRAMUNIFORM3FPROC, ProgramUniform3f, 4, 1, ARB_separate_shader_objects)                                  \
    X(PFNGLPROGRAMUNIFORM4FPROC, ProgramUniform4f, 4, 1, ARB_separate_shader_objects)                                  \
    X(PFNGLPROGRAMUNIFORM1DPROC, ProgramUniform1d, 4, 1, CoreOnly)                                                     \
    X(PFNGLPROGRAMUNIFORM2DPROC, ProgramUniform2d, 4, 1, CoreOnly)                                                     \
    X(PFNGLPROGRAMUNIFORM3DPROC, ProgramUniform3d, 4, 1, CoreOnly)                                                     \
    X(PFNGLPROGRAMUNIFORM4DPROC, ProgramUniform4d, 4, 1, CoreOnly)                                                     \
    X(PFNGLPROGRAMUNIFORMMATRIX4FVPROC, ProgramUniformMatrix4fv, 4, 1, ARB_separate_shader_objects)                    \
    X(PFNGLPROGRAMUNIFORMMATRIX3FVPROC, ProgramUniformMatrix3fv, 4, 1, ARB_separate_shader_objects)                    \
    X(PFNGLUNIFORM1DPROC, Uniform1d, 4, 0, ARB_gpu_shader_fp64)                                                        \
    X(PFNGLUNIFORM2DPROC, Uniform2d, 4, 0, ARB_gpu_shader_fp64)                                                        \
    X(PFNGLUNIFORM3DPROC, Uniform3d, 4, 0, ARB_gpu_shader_fp64)                                                        \
    X(PFNGLUNIFORM4DPROC, Uniform4d, 4, 0, ARB_gpu_shader_fp64)                                                        \
    /* samplers */                                                                                                     \
    X(PFNGLGENSAMPLERSPROC, GenSamplers, 3, 3, ARB_sampler_objects)                                                    \
    X(PFNGLDELETESAMPLERSPROC, DeleteSamplers, 3, 3, ARB_sampler_objects)                                              \
    X(PFNGLISSAMPLERPROC, IsSampler, 3, 3, ARB_sampler_objects)                                                        \
    X(PFNGLBINDSAMPLERPROC, BindSampler, 3, 3, ARB_sampler_objects)                                                    \
    X(PFNGLSAMPLERPARAMETERIPROC, SamplerParameteri, 3, 3, ARB_sampler_objects)                                        \
    X(PFNGLSAMPLERPARAMETERIVPROC, SamplerParameteriv, 3, 3, ARB_sampler_objects)                                      \
    X(PFNGLSAMPLERPARAMETERFPROC, SamplerParameterf, 3, 3, ARB_sampler_objects)                                        \
    X(PFNGLSAMPLERPARAMETERFVPROC, SamplerParameterfv, 3, 3, ARB_sampler_objects)                                      \
    X(PFNGLSAMPLERPARAMETERIIVPROC, SamplerParameterIiv, 3, 3, ARB_sampler_objects)                                    \
    X(PFNGLSAMPLERPARAMETERIUIVPROC, SamplerParameterIuiv, 3, 3, ARB_sampler_objects)                                  \
    X(PFNGLGETSAMPLERPARAMETERIVPROC, GetSamplerParameteriv, 3, 3, ARB_sampler_objects)                                \
    X(PFNGLGETSAMPLERPARAMETERIIVPROC, GetSamplerParameterIiv, 3, 3, ARB_sampler_objects)                              \
    X(PFNGLGETSAMPLERPARAMETERFVPROC, GetSamplerParameterfv, 3, 3, ARB_sampler_objects)                                \
    X(PFNGLGETSAMPLERPARAMETERIUIVPROC, GetSamplerParameterIuiv, 3, 3, ARB_sampler_objects)                            \
    /* instancing */                                                                                                   \
    X(PFNGLVERTEXATTRIBDIVISORPROC, VertexAttribDivisor, 3, 3, ARB_instanced_arrays)                                   \
    X(PFNGLDRAWARRAYSINSTANCEDPROC, DrawArraysInstanced, 3, 1, ARB_draw_instanced)                                     \
    X(PFNGLDRAWELEMENTSINSTANCEDPROC, DrawElementsInstanced, 3, 1, ARB_draw_instanced)                                 \
    /* framebuffers and renderbuffers */                                                                               \
    X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers, 3, 0, ARB_framebuffer_object)                                         \
    X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers, 3, 0, ARB_framebuffer_object)                                   \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D, 3, 0, ARB_framebuffer_object)                               \
    X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer, 3, 0, ARB_framebuffer_object)                                         \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus, 3, 0, ARB_framebuffer_object)                           \
    X(PFNGLISRENDERBUFFERPROC, IsRenderbuffer, 3, 0, ARB_framebuffer_object)                                           \
    X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer, 3, 0, ARB_framebuffer_object)                                       \
    X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers, 3, 0, ARB_framebuffer_object)                                 \
    X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers, 3, 0, ARB_framebuffer_object)                                       \
    X(PFNGLRENDERBUFFERSTORAGEPROC, RenderbufferStorage, 3, 0, ARB_framebuffer_object)                                 \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer, 3, 0, ARB_framebuffer_object)                         \
    /* sync objects */                                                                                                 \
    X(PFNGLCLIENTWAITSYNCPROC, ClientWaitSync, 3, 2, ARB_sync)                                                         \
    X(PFNGLFENCESYNCPROC, FenceSync, 3, 2, ARB_sync)                                                                   \
    X(PFNGLDELETESYNCPROC, DeleteSync, 3, 2, ARB_sync)                                                                 \
    /* uniform blocks */                                                                                               \
    X(PFNGLGETUNIFORMBLOCKINDEXPROC, GetUniformBlockIndex, 3, 1, ARB_uniform_buffer_object)                            \
    X(PFNGLUNIFORMBLOCKBINDINGPROC, UniformBlockBinding, 3, 1, ARB_uniform_buffer_object)                              \
    X(PFNGLGETACTIVEUNIFORMBLOCKIVPROC, GetActiveUniformBlockiv, 3, 1, ARB_uniform_buffer_object)                      \
    X(PFNGLGETACTIVEUNIFORMSIVPROC, GetActiveUniformsiv, 3, 1, ARB_uniform_buffer_object)                              \
    X(PFNGLGETUNIFORMINDICESPROC, GetUniformIndices, 3, 1, ARB_uniform_buffer_object)                                  \
    X(PFNGLBINDBUFFERBASEPROC, BindBufferBase, 3, 1, ARB_uniform_buffer_object)                                        \
    /* vertex arrays and mipmaps */                                                                                    \
    X(PFNGLGENERATEMIPMAPPROC, GenerateMipmap, 3, 0, ARB_framebuffer_object)                                           \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays, 3, 0, ARB_vertex_array_object)                                  \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray, 3, 0, ARB_vertex_array_object)                                        \
    X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays, 3, 0, ARB_vertex_array_object)                                        \
    X(PFNGLISVERTEXARRAYPROC, IsVertexArray, 3, 0, ARB_vertex_array_object)                                            \
    /* strings and fragment outputs */                                                                                 \
    X(PFNGLGETSTRINGIPROC, GetStringi, 3, 0, CoreOnly)                                                                 \
    X(PFNGLBINDFRAGDATALOCATIONPROC, BindFragDataLocation, 3, 0, CoreOnly)                                             \
    X(PFNGLDRAWBUFFERSPROC, DrawBuffers, 2, 0, CoreOnly)                                                               \
    /* blending */                                                                                                     \
    X(PFNGLBLENDFUNCSEPARATEPROC, BlendFuncSeparate, 1, 4, CoreOnly)                                                   \
    /* textures */                                                                                                     \
    X(PFNGLTEXIMAGE3DPROC, TexImage3D, 1, 2, CoreOnly)                                                                 \
    X(PFNGLTEXSUBIMAGE3DPROC, TexSubImage3D, 1, 2, CoreOnly)                                                           \
    X(PFNGLACTIVETEXTUREPROC, ActiveTexture, 1, 3, CoreOnly)                                                           \
    X(NbClientActiveTextureProc, ClientActiveTexture, 1, 3, CoreOnly)                                                  \
    /* points and multi-draw */                                                                                        \
    X(PFNGLPOINTPARAMETERFPROC, PointParameterf, 1, 4, CoreOnly)                                                       \
    X(PFNGLPOINTPARAMETERFVPROC, PointParameterfv, 1, 4, CoreOnly)                                                     \
    X(PFNGLMULTIDRAWARRAYSPROC, MultiDrawArrays, 1, 4, CoreOnly)                                                       \
    X(PFNGLMULTIDRAWELEMENTSPROC, MultiDrawElements, 1, 4, CoreOnly)                                                   \
    /* queries */                                                                                                      \
    X(PFNGLGENQUERIESPROC, GenQueries, 1, 5, CoreOnly)                                                                 \
    X(PFNGLDELETEQUERIESPROC, DeleteQueries, 1, 5, CoreOnly)                                                           \
    X(PFNGLISQUERYPROC, IsQuery, 1, 5, CoreOnly)                                                                       \
    X(PFNGLBEGINQUERYPROC, BeginQuery, 1, 5, CoreOnly)                                                                 \
    X(PFNGLENDQUERYPROC, EndQuery, 1, 5, CoreOnly)                                                                     \
    X(PFNGLGETQUERYIVPROC, GetQueryiv, 1, 5, CoreOnly)                                                                 \
    X(PFNGLGETQUERYOBJECTIVPROC, GetQueryObjectiv, 1, 5, CoreOnly)                                                     \
    X(PFNGLGETQUERYOBJECTUIVPROC, GetQueryObjectuiv, 1, 5, CoreOnly)                                                   \
    /* buffers */                                                                                                      \
    X(PFNGLISBUFFERPROC, IsBuffer, 1, 5, CoreOnly)                                                                     \
    X(PFNGLGETBUFFERPARAMETERIVPROC, GetBufferParameteriv, 1, 5, CoreOnly)                                             \
    X(PFNGLDELETEBUFFERSPROC, DeleteBuffers, 1, 5, CoreOnly)                                                           \
    X(PFNGLBINDBUFFERPROC, BindBuffer, 1, 5, CoreOnly)                                                                 \
    X(PFNGLGENBUFFERSPROC, GenBuffers, 1, 5, CoreOnly)                                                                 \
    X(PFNGLBUFFERDATAPROC, BufferData, 1, 5, CoreOnly)                                                                 \
    X(PFNGLMAPBUFFERPROC, MapBuffer, 1, 5, CoreOnly)                                                                   \
    X(PFNGLUNMAPBUFFERPROC, UnmapBuffer, 1, 5, CoreOnly)                                                               \
    X(PFNGLBUFFERSUBDATAPROC, BufferSubData, 1, 5, CoreOnly)                                                           \
    X(PFNGLGETBUFFERSUBDATAPROC, GetBufferSubData, 1, 5, CoreOnly)                                                     \
    X(PFNGLMAPBUFFERRANGEPROC, MapBufferRange, 3, 0, ARB_map_buffer_range)                                             \
    /* shaders and programs */                                                                                         \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation, 2, 0, CoreOnly)                                                 \
    X(PFNGLUNIFORM1IPROC, Uniform1i, 2, 0, CoreOnly)                                                                   \
    X(PFNGLUNIFORM1FPROC, Uniform1f, 2, 0, CoreOnly)                                                                   \
    X(PFNGLUNIFORM2FPROC, Uniform2f, 2, 0, CoreOnly)                                                                   \
    X(PFNGLUNIFORM3FPROC, Uniform3f, 2, 0, CoreOnly)                                                                   \
    X(PFNGLUNIFORM4FPROC, Uniform4f, 2, 0, CoreOnly)                                                                   \
    X(PFNGLUNIFORMMATRIX4FVPROC, UniformMatrix4fv, 2, 0, CoreOnly)                                                     \
    X(PFNGLUNIFORMMATRIX3FVPROC, UniformMatrix3fv, 2, 0, CoreOnly)                                                     \
    X(PFNGLUSEPROGRAMPROC, UseProgram, 2, 0, CoreOnly)                                                                 \
    X(PFNGLDETACHSHADERPROC, DetachShader, 2, 0, CoreOnly)                                                             \
    X(PFNGLGETSHADERIVPROC, GetShaderiv, 2, 0, CoreOnly)                                                               \
    X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog, 2, 0, CoreOnly)                                                   \
    X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog, 2, 0, CoreOnly)                                                     \
    X(PFNGLGETSHADERSOURCEPROC, GetShaderSource, 2, 0, CoreOnly)                                                       \
    X(PFNGLCREATESHADERPROC, CreateShader, 2, 0, CoreOnly)                                                             \
    X(PFNGLCOMPILESHADERPROC, CompileShader, 2, 0, CoreOnly)                                                           \
    X(PFNGLSHADERSOURCEPROC, ShaderSource, 2, 0, CoreOnly)                                                             \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram, 2, 0, CoreOnly)                                                           \
    X(PFNGLATTACHSHADERPROC, AttachShader, 2, 0, CoreOnly)                                                             \
    X(PFNGLLINKPROGRAMPROC, LinkProgram, 2, 0, CoreOnly)                                                               \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv, 2, 0, CoreOnly)                                                             \
    X(PFNGLGETATTRIBLOCATIONPROC, GetAttribLocation, 2, 0, CoreOnly)                                                   \
    X(PFNGLBINDATTRIBLOCATIONPROC, BindAttribLocation, 2, 0, CoreOnly)                                                 \
    X(PFNGLDELETESHADERPROC, DeleteShader, 2, 0, CoreOnly)                                                             \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram, 2, 0, CoreOnly)                                                           \
    X(PFNGLISSHADERPROC, IsShader, 2, 0, CoreOnly)                                                                     \
    /* vertex attributes */                                                                                            \
    X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer, 2, 0, CoreOnly)                                               \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray, 2, 0, CoreOnly)                                       \
    X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, DisableVertexAttribArray, 2, 0, CoreOnly)

// The entry points of the current context; null where the context lacks the function.
struct GLFunctions {
#define NB_GL_ENTRY_MEMBER(type, name, major, minor, extension) type name = nullptr;
    NB_GL_ENTRY_POINTS(NB_GL_ENTRY_MEMBER)
#undef NB_GL_ENTRY_MEMBER
};
extern GLFunctions gl;

// What the driver of the current context reports about itself.
struct GLDriverInfo {
    int major = 0;  // GL version, from the GL_VERSION string
    int minor = 0;
    bool coreProfile = false;                 // GL_CONTEXT_PROFILE_MASK has the core bit
    bool extensions[kGLExtensionCount] = {};  // which of the extensions asked about are listed
};

// Capability flags of the current context, set by LoadGLFunctions.
struct GLCapabilities {
    GLDriverInfo driver;
    bool depthRangeNV = false;      // glDepthRangedNV exists (values outside 0..1)
    bool occlusionQueries = false;  // all eight query entry points exist
    bool floatTextures = false;     // float texture formats (GL 3.0, or an extension before it)
    bool multisample = false;       // multisampling state (GL 1.3, or GL_ARB_multisample before it)
};
extern GLCapabilities glCapabilities;

// An untyped entry point and a lookup of one by name.
using GLProc = void (*)();
using GLProcLoader = GLProc (*)(const char* name, void* user);

// The native handle of the GL context current on the calling thread (the EGLContext, else the
// GLXContext); null when none is.
void* CurrentGLContext();
// Looks a GL function up through the window system of the current context; null without one.
GLProc GetGLProcAddress(const char* name);

// Looks every entry point up from the current context, reads its version and extensions, clears
// what the context lacks and sets the capability flags. False, with nothing changed, when no
// context is current.
bool LoadGLFunctions();

// The steps of LoadGLFunctions, apart so that tests can feed a driver of their own:
// every entry point from `loader` as it answers ...
void LoadRawGLFunctions(GLProcLoader loader, void* user);
// ... what the current context says about itself (needs the raw glGetStringi) ...
GLDriverInfo ReadGLDriverInfo();
// ... and the entry points and flags that `driver` really offers. Without glGetStringi no
// extension can be read, so then every extension counts as absent.
void ApplyGLRequirements(const GLDriverInfo& driver);

// Reads "major.minor" from the start of a GL_VERSION string ("4.5 (Compatibility Profile) Mesa",
// "OpenGL ES 3.2 ..."); false when it does not start with a version.
bool ParseGLVersion(const char* text, int& major, int& minor);
// The extension a name stands for, compared as a whole name; GLExtension::CoreOnly when none.
GLExtension MatchGLExtension(const char* name);
const char* GLExtensionName(GLExtension extension);

// Whether the current context lists the extension, asked of the driver now (glGetStringi over
// GL_NUM_EXTENSIONS, whole names); false without glGetStringi.
bool HasGLExtension(const char* name);
// Whether the context of the last load listed one of the extensions asked about.
bool HasExtension(GLExtension extension);

// Capability answers of the renderer interface, from the entry points and extensions loaded last.
bool SupportsUBOs();
bool SupportsSSBOs();
bool Supports64Bit();
bool SupportsBindlessTextures();
bool SupportsBindlessIndirectRendering();
bool SupportsInstancing();
bool SupportsFloatTextures();
// Shader constants can be set without binding the program (glProgramUniform*).
bool SupportsProgramUniforms();

}  // namespace Nimbara
