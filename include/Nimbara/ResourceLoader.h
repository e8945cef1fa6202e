// Reading the resource folder.
//
// Every file the library and its renderer libraries read (configuration, shaders, textures, cloud
// files, tables) goes through the current loader, Atmosphere::resourceLoader. The first Atmosphere
// installs a default loader on "./Resources/" unless the host has installed its own; a host
// loader derives from ResourceLoader and overrides the four virtual operations.
//
// Paths: relative paths use '/' and may use '\' too; both are accepted everywhere and normalised
// (NormalizePath). Files are read whole into a buffer from the current Allocator, which the caller
// hands back with FreeResource.
//
// Threads: the loader holds no lock; SetResourceDirPath must not run while another thread reads.
#pragma once

#include <Nimbara/Allocator.h>

#include <cstdint>

namespace Nimbara {

class ResourceLoader
{
public:
    ResourceLoader() = default;
    ResourceLoader(const ResourceLoader&) = delete;
    ResourceLoader& operator=(const ResourceLoader&) = delete;
    virtual ~ResourceLoader();

    // Reads the file at `path` (relative to the resource folder) whole. On success `buffer` holds
    // the bytes (allocated through the current Allocator, owned by the caller) and `size` their
    // count. With nullTerminate the file is read as text: each CR LF pair becomes LF, a NUL is
    // appended, and `size` counts it. On failure `buffer` is null, `size` 0 and the result false.
    virtual bool LoadResource(const char* path, char*& buffer, unsigned int& size, bool nullTerminate);
    // Frees a buffer from LoadResource; null is ignored.
    virtual void FreeResource(char* buffer);
    // Lists the entries of a folder (relative to the resource folder) that are not folders, by name
    // without path, sorted ascending byte by byte. False, with `files` empty, when the folder
    // cannot be listed.
    virtual bool GetFilesInDirectory(const char* folder, NbVector<NbString>& files);
    // True when baseFolder + "/" + path names an existing file or folder; `modified` then receives
    // its last modification time in seconds since 1970. A null base folder means the resource
    // folder. False leaves `modified` untouched.
    virtual bool ResourceExists(const char* path, int64_t& modified, const char* baseFolder);

    // Replaces the resource folder with a copy of `folder`.
    void SetResourceDirPath(const char* folder);
    // Replaces the folder in which renderer libraries are looked for (null restores the default).
    void SetRendererLibraryDirPath(const char* folder);
    // The folder in which renderer libraries are looked for, ending in a separator: the folder set
    // with SetRendererLibraryDirPath, else the resource folder's "gcc/x64/" sub-folder. The text
    // stays valid until the next call.
    const char* GetRendererLibraryPath();

    // Path rules for every joined path: each '\' becomes '/', and a run of separators collapses to
    // one except at the very start, where every leading separator stays. Nothing else changes.
    static NbString NormalizePath(const char* path);
    // folder + "/" + path, normalised. A null folder is the current folder.
    static NbString JoinPath(const char* folder, const char* path);

    // The resource folder, an allocator-owned text; null until set. It is the first data member:
    // renderer libraries that receive the loader may read it directly.
    char* resourceDirPath = nullptr;

private:
    char* rendererLibraryDirPath = nullptr;
};

}  // namespace Nimbara
