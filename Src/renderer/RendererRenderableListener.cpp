/*
 * Passes a renderable's destruction or the listener's removal on to the renderer; only destruction
 * also drops the blended object.
 */
#include "Renderer.h"

namespace Nimbara {

void RendererRenderableListener::RenderableDestroyed(Renderable* renderable)
{
    renderer->ForgetRenderable(renderable);
    renderer->RemoveBlendedObject(renderable);
}

void RendererRenderableListener::ListenerRemoved(Renderable* renderable)
{
    renderer->ForgetRenderable(renderable);
}

}  // namespace Nimbara
