/*
 * Lets the renderer draw into a texture by attaching it to a colour attachment obtained from
 * FramebufferManager. Init gets the attachment, creates the texture and joins the two; MakeCurrent
 * then redirects drawing into it, and Bind returns to the earlier target and makes the result
 * available for sampling. Per-pass commands go through the Context's OpenGlStream, while set-up
 * and destruction call GL directly. The destructor gives back whatever Init obtained, including
 * after an Init that failed halfway.
 */
#include "TextureRenderer.h"

#include "Context.h"
#include "FramebufferManager.h"
#include "GLError.h"
#include "GLFunctions.h"
#include "OpenGlStream.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Nimbara {

namespace {

// Accepts exactly these four letters in any case: "TRUE" and "True" count, while "1", "yes" and
// "true " don't.
bool IsTrue(const char* text)
{
    if (!text || std::strlen(text) != 4)
        return false;
    const char* word = "true";
    for (int i = 0; i < 4; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != word[i])
            return false;
    }
    return true;
}

}  // namespace

bool TextureRendererFBO::FramebuffersSupported()
{
    // The static keeps the first answer for the whole process, so the entry points in gl must be
    // loaded before anyone asks; a call made too early would disable render textures for good.
    static const bool supported = HasGLExtension("GL_EXT_framebuffer_object") && gl.GenFramebuffers &&
                                  gl.BindFramebuffer && gl.FramebufferTexture2D && gl.GenerateMipmap &&
                                  gl.DeleteFramebuffers && gl.CheckFramebufferStatus;
    return supported;
}

TextureRendererFBO* TextureRendererFBO::Create()
{
    if (IsTrue(std::getenv("NIMBARA_DISABLE_FBO")) || !FramebuffersSupported())
        return nullptr;
    return new (std::nothrow) TextureRendererFBO();
}

TextureRendererFBO* TextureRendererFBO::CreateInitialized(int width, int height, Context* owner, const char* name)
{
    TextureRendererFBO* target = owner ? Create() : nullptr;
    // A failed Init may already hold a texture and an attachment; deleting the object returns
    // both.
    if (target && !target->Init(width, height, owner, name)) {
        delete target;
        target = nullptr;
    }
    if (!target)
        CheckGLErrors(NB_GL_CHECK_SITE);
    return target;
}

TextureRendererFBO::~TextureRendererFBO()
{
    if (texture.name != 0)
        glDeleteTextures(1, &texture.name);
    // The flag is needed because colorAttachment has a valid-looking default: without it, an
    // object that was never initialised would release an attachment it doesn't own.
    if (hasAttachment)
        FramebufferManager::Instance().ReleaseAttachment(framebuffer, colorAttachment);
    CheckGLErrors(NB_GL_CHECK_SITE);
}

bool TextureRendererFBO::Init(int width, int height, Context* owner, const char* name)
{
    context = owner;
    // A second Init on the same object is refused once it holds an attachment, since it would
    // overwrite the texture name and the attachment and lose both.
    if (!context || width <= 0 || height <= 0 || hasAttachment)
        return false;
    if (!FramebufferManager::Instance().GetFramebuffer(width, height, context, framebuffer, colorAttachment))
        return false;
    // Set at once, before anything else can fail, so the destructor releases the attachment on
    // every later exit.
    hasAttachment = true;
    glGenTextures(1, &texture.name);
    glBindTexture(GL_TEXTURE_2D, texture.name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // There is a single level, so the default minification filter, which expects mipmaps, would
    // leave the texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    texture.width = width;
    texture.height = height;
    texture.format = GL_RGBA;
    texture.bits = 32;

    // Attaching requires binding the framebuffer, which would otherwise divert the host's drawing.
    // The old binding is put back before the status is judged, so a failure restores it as well.
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    NB_GL(gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer));
    NB_GL(gl.FramebufferTexture2D(GL_FRAMEBUFFER, colorAttachment, GL_TEXTURE_2D, texture.name, 0));
    GLenum status = NB_GL(gl.CheckFramebufferStatus(GL_FRAMEBUFFER));
    NB_GL(gl.BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous)));
    glBindTexture(GL_TEXTURE_2D, 0);
    if (status != GL_FRAMEBUFFER_COMPLETE)
        return false;
    if (name && gl.ObjectLabel) {
        // The name "mirror" gives "mirror_frame_buffer" and "mirror_rtt_texture". When several
        // render textures share the framebuffer, the last one labelled wins.
        NbString frameLabel = NbString(name) + "_frame_buffer";
        NbString textureLabel = NbString(name) + "_rtt_texture";
        NB_GL(gl.ObjectLabel(GL_FRAMEBUFFER, framebuffer, -1, frameLabel.c_str()));
        NB_GL(gl.ObjectLabel(GL_TEXTURE, texture.name, -1, textureLabel.c_str()));
    }
    CheckGLErrors(NB_GL_CHECK_SITE);
    return true;
}

bool TextureRendererFBO::MakeCurrent(bool clear)
{
    OpenGlStream* stream = context->GetStream();
    bool queries = !context->HasNoStateQueries();
    // Unbinding comes first so that the texture isn't sampled on this unit while it is being drawn
    // into, which GL leaves undefined.
    stream->BindTexture(GL_TEXTURE_2D, 0);
    if (queries)
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &savedFramebuffer);
    stream->BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // The framebuffer can carry the attachments of other render textures, so drawing is narrowed
    // to this one; the clear below then spares theirs.
    stream->DrawBuffer(colorAttachment);
    if (queries)
        glGetIntegerv(GL_VIEWPORT, savedViewport);
    stream->Viewport(0, 0, texture.width, texture.height);
    if (clear) {
        stream->ClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        stream->Clear(GL_COLOR_BUFFER_BIT);
    }
    stream->CheckError(NB_GL_CHECK_SITE);
    return true;
}

bool TextureRendererFBO::Bind(ThreadCameraStreamData*)
{
    OpenGlStream* stream = context->GetStream();
    // The saved values come from the preceding MakeCurrent. Without one they are all zero, which
    // would set an empty viewport, so the two calls must be paired.
    if (!context->HasNoStateQueries()) {
        stream->Viewport(savedViewport[0], savedViewport[1], savedViewport[2], savedViewport[3]);
        stream->BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(savedFramebuffer));
    } else {
        stream->BindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    stream->BindTexture(GL_TEXTURE_2D, texture.name);
    stream->CheckError(NB_GL_CHECK_SITE);
    return true;
}

}  // namespace Nimbara
