// Brackets a batch of constant updates of one shader, made on the stack by a drawing routine:
//
//     ScopedConstantPrep prep(renderer, shader, true);   // Renderer::PreConstantsSet(shader)
//     renderer->SetConstantVector(...); ...
//     // leaving the scope: Renderer::PostConstantsSet(shader)
//
// so that an OpenGL shader's uniform buffer stays bound for the whole batch and is unbound after it.
#pragma once

namespace Nimbara {

class Renderer;

class ScopedConstantPrep
{
public:
    // Calls PreConstantsSet(shader); the destructor calls PostConstantsSet(shader) when
    // `postOnExit`. Nothing at all for a null renderer.
    ScopedConstantPrep(Renderer* renderer, void* shader, bool postOnExit);
    virtual ~ScopedConstantPrep();
    ScopedConstantPrep(const ScopedConstantPrep&) = delete;
    ScopedConstantPrep& operator=(const ScopedConstantPrep&) = delete;

private:
    Renderer* renderer;
    void* shader;
    bool postOnExit;
};

}  // namespace Nimbara
