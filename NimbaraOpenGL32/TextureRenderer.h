// 2D render textures: an RGBA8 texture drawn into through a colour attachment of a framebuffer
// shared with the other render textures of its size (FramebufferManager).
//
// Use: Create (null where framebuffers are missing or NIMBARA_DISABLE_FBO is "true" in any case),
// Init, then per pass MakeCurrent (saves the framebuffer and viewport unless the Context never
// queries state, directs drawing into the texture) and Bind (restores them and binds the texture),
// and finally delete, which gives the texture and the attachment back.
//
// Threads: the host's GL thread.
#pragma once

#include "TextureLoader.h"

#include <GL/gl.h>
#include <GL/glext.h>

namespace Nimbara {

class Context;
class ThreadCameraStreamData;

class TextureRenderer
{
public:
    TextureRenderer() = default;
    TextureRenderer(const TextureRenderer&) = delete;
    TextureRenderer& operator=(const TextureRenderer&) = delete;
    virtual ~TextureRenderer() = default;

    virtual bool Init(int width, int height, Context* owner, const char* name) = 0;
    virtual bool MakeCurrent(bool clear) = 0;
    virtual bool Bind(ThreadCameraStreamData* cameraData) = 0;
    virtual TextureRecord* GetTexture() = 0;

protected:
    Context* context = nullptr;
};

class TextureRendererFBO : public TextureRenderer
{
public:
    // A new render texture (run-time library heap), or null without framebuffer support or when
    // NIMBARA_DISABLE_FBO says "true".
    static TextureRendererFBO* Create();
    // Create and Init in one; null (after the error check) when either fails.
    static TextureRendererFBO* CreateInitialized(int width, int height, Context* owner, const char* name);
    // Whether the process has framebuffer support (decided on the first call).
    static bool FramebuffersSupported();

    TextureRendererFBO() = default;
    ~TextureRendererFBO() override;

    // False for a non-positive size or an incomplete framebuffer.
    bool Init(int width, int height, Context* owner, const char* name) override;
    bool MakeCurrent(bool clear) override;
    // Without state queries the host's default framebuffer (0) is restored and the viewport is left
    // as it is.
    bool Bind(ThreadCameraStreamData* cameraData) override;
    TextureRecord* GetTexture() override { return &texture; }

    GLuint GetFramebuffer() const { return framebuffer; }
    GLenum GetAttachment() const { return colorAttachment; }

private:
    GLuint framebuffer = 0;
    GLint savedFramebuffer = 0;
    GLenum colorAttachment = GL_COLOR_ATTACHMENT0;
    TextureRecord texture;
    GLint savedViewport[4] = {0, 0, 0, 0};
    bool hasAttachment = false;
};

}  // namespace Nimbara
