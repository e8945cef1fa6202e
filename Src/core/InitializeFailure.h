// The line Atmosphere::Initialize writes on standard error when it returns a failure code: the
// code, what was missing and where the library looked for it, so that a host sees at once that,
// say, it handed over the source "Resources/" instead of the built one.
//
//     Nimbara: Initialize returned 3: cannot load the renderer library "NimbaraOpenGL32-MT-DLL.so"
//     from "/home/me/nimbara/Resources/gcc/x64/" (...: cannot open shared object file: ...)
//
// The texts are built from the state the failure left behind (the resource loader's folders, the
// renderer library's last load), so they say what the library actually tried.
#pragma once

#include <string>

namespace Nimbara {

class ResourceLoader;

namespace InitializeFailure {

// What made Initialize fail.
enum class Cause {
    ConfigurationNotInFolder,  // 1: "Nimbara.config" not readable in the folder given
    ConfigurationNotLoaded,    // 2: the configuration could not be loaded from the loader's folder
    RendererNotLoaded,         // 3: unsupported type, library not loadable, another type loaded
    NoDefaultContext,          // 4: the default context or its Renderer could not be allocated
    NoRendererContext,         // 4: the renderer library made no renderer context
    NoMetaballTextures,        // 5: the metaball textures could not be made
};

// The line for the cause (without a line end). `loader` is the current resource loader (null is
// described as such); `rendererType` the type Initialize was given.
std::string Describe(Cause cause, ResourceLoader* loader, int rendererType);

// Writes Describe(...) and a line end on standard error.
void Report(Cause cause, ResourceLoader* loader, int rendererType);

}  // namespace InitializeFailure
}  // namespace Nimbara
