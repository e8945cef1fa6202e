/*
 * Calls the renderer's PreConstantsSet on construction and PostConstantsSet on destruction, so
 * each return path out of the enclosing scope ends the batch.
 */
#include "ScopedConstantPrep.h"

#include "renderer/Renderer.h"

namespace Nimbara {

ScopedConstantPrep::ScopedConstantPrep(Renderer* preparedRenderer, void* preparedShader, bool post)
    : renderer(preparedRenderer), shader(preparedShader), postOnExit(post)
{
    if (renderer)
        renderer->PreConstantsSet(shader);
}

ScopedConstantPrep::~ScopedConstantPrep()
{
    if (renderer && postOnExit)
        renderer->PostConstantsSet(shader);
}

}  // namespace Nimbara
