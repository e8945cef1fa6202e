// The process-wide values of the OpenGL renderer library, shared by every Context: what the last
// SetEnvironment handed over and what it found out about the GL context.
//
// Threads: written by SetEnvironment and the user-text setters on the host's GL thread, read
// everywhere else.
#pragma once

namespace Nimbara {

class ResourceLoader;

struct RendererEnvironment {
    // The host's loader; shader and texture files are read through it.
    ResourceLoader* resourceLoader = nullptr;
    // The host's shader texts and the user shader file names: pointers kept, not copied; may be null.
    const char* userVertexText = nullptr;
    const char* userFragmentText = nullptr;
    const char* userVertexFile = nullptr;
    const char* userFragmentFile = nullptr;
    // NIMBARA_ENABLE_DEBUG exists: GL errors, shader diagnostics and buffer-size checks are printed.
    bool debugOutput = false;
    // The GL context of the last SetEnvironment has the core profile.
    bool coreProfile = false;
};

RendererEnvironment& Environment();

}  // namespace Nimbara
