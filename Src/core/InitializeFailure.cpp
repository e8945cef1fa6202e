/*
 * Turns the cause of a failed initialisation into one line of English that starts with the
 * returned code. Report prints what Describe composes; Describe picks the code and calls
 * Configuration or Renderer for the causes that need the loader's folders or the renderer
 * library's last load looked up. Those two read the state as it is at the call, so the line has to
 * be made before another load attempt or a change of folders alters it.
 */
#include "InitializeFailure.h"

#include <Nimbara/ResourceLoader.h>

#include "platform/Platform.h"
#include "renderer/RendererLibrary.h"

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <system_error>

namespace Nimbara {
namespace InitializeFailure {

namespace {

const char* const kConfigurationFile = "Nimbara.config";

// A folder or file as the text a host can look up: quoted, with the absolute path added when it is
// relative (the process's working folder decides where a relative one lies).
std::string Place(const std::string& path)
{
    const std::string normal = ResourceLoader::NormalizePath(path.c_str()).c_str();
    std::string text = "\"" + normal + "\"";
    std::error_code error;
    // With /home/me as working folder, Resources/ becomes "Resources/" (/home/me/Resources/). If
    // the absolute path cannot be found, the quoted part stands alone.
    if (!normal.empty() && !std::filesystem::path(normal).is_absolute()) {
        const std::filesystem::path absolute = std::filesystem::absolute(normal, error);
        if (!error)
            text += " (" + absolute.lexically_normal().string() + ")";
    }
    return text;
}

// A path counts as existing when its modification time can be read; the time itself is dropped.
bool Exists(const std::string& path)
{
    int64_t modified = 0;
    return Platform::GetModificationTime(path.c_str(), modified);
}

std::string Configuration(ResourceLoader* loader)
{
    if (!loader)
        return "no resource loader is installed";
    const std::string folder = loader->resourceDirPath ? loader->resourceDirPath : "";
    if (folder.empty())
        return "the resource loader has no resource folder";
    const std::string file = ResourceLoader::JoinPath(folder.c_str(), kConfigurationFile).c_str();
    std::string text = "the configuration file " + Place(file) + " cannot be read";
    if (!Exists(folder))
        text += ": the resource folder " + Place(folder) + " does not exist";
    return text;
}

// The checks go from the request to the file: a type without a library name, then a different type
// already loaded, and last the failed load itself, whose text can rely on the first two being
// ruled out.
std::string Renderer(ResourceLoader* loader, int rendererType)
{
    const char* fileName = RendererLibrary::GetFileName(rendererType);
    if (!fileName)
        return "renderer type " + std::to_string(rendererType) +
               " is not supported (2 Direct3D 11, 3 Direct3D 11.1, 5 OpenGL, 7 Vulkan)";
    if (RendererLibrary::IsLoaded() && RendererLibrary::GetLoadedType() != rendererType)
        return "renderer type " + std::to_string(rendererType) + " asked for, but this process already runs " +
               Place(RendererLibrary::GetLibraryPath()) + " (type " + std::to_string(RendererLibrary::GetLoadedType()) +
               "); one renderer library at a time";
    // The path of the attempt that failed; before any attempt, the folder it would have used.
    std::string path = RendererLibrary::GetLibraryPath();
    std::string folder;
    const std::string name = fileName;
    // Cutting the file name off the failed path keeps the trailing slash: /opt/x64/ remains of
    // /opt/x64/ plus the name. A path that does not end in the name, or is nothing but the name,
    // gives no folder, so the loader's is used; without a loader it stays empty.
    if (path.size() > name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0)
        folder = path.substr(0, path.size() - name.size());
    else if (loader)
        folder = loader->GetRendererLibraryPath();
    std::string text = "cannot load the renderer library \"" + name + "\" from the folder " + Place(folder);
    if (!Exists(folder))
        text += ", which does not exist";
    const std::string why = RendererLibrary::GetLoadError();
    if (!why.empty())
        text += " (" + why + ")";
    return text;
}

}  // namespace

std::string Describe(Cause cause, ResourceLoader* loader, int rendererType)
{
    std::string code;
    std::string what;
    switch (cause) {
    case Cause::ConfigurationNotInFolder:
        code = "1";
        what = Configuration(loader);
        break;
    case Cause::ConfigurationNotLoaded:
        code = "2";
        what = Configuration(loader) + " (in the resource loader's folder)";
        break;
    case Cause::RendererNotLoaded:
        code = "3";
        what = Renderer(loader, rendererType);
        break;
    case Cause::NoDefaultContext:
        code = "4";
        what = "the default context or its renderer could not be allocated";
        break;
    // Shares code 4 with the case above, so only the text tells the two apart.
    case Cause::NoRendererContext:
        code = "4";
        what = "the renderer library " + Place(RendererLibrary::GetLibraryPath()) +
               " made no renderer context from the environment given (its SetEnvironment returned null";
        // Both branches close the parenthesis opened in the text before; type 5 also gets the hint
        // about the current context.
        what += rendererType == 5 ? "; OpenGL needs a context of version 3.2 or later current on this thread)" : ")";
        break;
    case Cause::NoMetaballTextures:
        code = "5";
        what = "the metaball textures could not be made (everything else is initialised)";
        break;
    }
    return "Nimbara: Initialize returned " + code + ": " + what;
}

void Report(Cause cause, ResourceLoader* loader, int rendererType)
{
    std::cerr << Describe(cause, loader, rendererType) << std::endl;
}

}  // namespace InitializeFailure
}  // namespace Nimbara
