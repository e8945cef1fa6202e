// Render targets of the kind that can be read back: a framebuffer of its own with an RGBA8 colour
// renderbuffer. Drawing goes into it between MakeRenderTargetCurrent and RestoreRenderTarget, and
// GetPixels reads from it (and from nothing else), as the Direct3D renderers read their current
// render target. The render-target exports take no renderer context, so the target in use is
// kept per thread, and making one current always asks GL for the framebuffers to restore (the
// draw and the read binding, which a host may keep apart). Targets nest: a target made current
// while another is remembers it, and its restore makes the other current again.
//
// Use: Create (null without framebuffer objects, for a size that is not positive or when the
// framebuffer is incomplete), MakeCurrent, draw and read, Restore, and finally Destroy, on the
// thread whose GL context made it.
#pragma once

#include <Nimbara/Allocator.h>

#include <GL/gl.h>

namespace Nimbara {

class ReadBackTarget : public MemObject
{
public:
    static ReadBackTarget* Create(int width, int height);
    // Restores the framebuffer first when the target is current, then deletes the GL objects.
    static void Destroy(ReadBackTarget* target);
    // The target this thread draws into, or null.
    static ReadBackTarget* Current();

    bool MakeCurrent();
    // False (nothing done) unless the target is current. Binds the framebuffers that were bound
    // when it was made current, and makes the target current then (or none) current again.
    bool Restore();
    int GetWidth() const { return width; }
    int GetHeight() const { return height; }

private:
    ReadBackTarget() = default;
    ~ReadBackTarget() = default;
    bool Init(int targetWidth, int targetHeight);
    // Takes the target out of this thread's chain of targets below the current one: the one made
    // current over it inherits what it would have restored.
    void Unlink();

    GLuint framebuffer = 0;
    GLuint colorRenderbuffer = 0;
    GLint savedDrawFramebuffer = 0;
    GLint savedReadFramebuffer = 0;
    ReadBackTarget* previous = nullptr;
    int width = 0;
    int height = 0;
};

}  // namespace Nimbara
