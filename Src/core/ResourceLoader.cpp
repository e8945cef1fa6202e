/*
 * Finds files below a resource folder and reads them whole into memory from the library's current
 * allocator. Requested paths go through JoinPath and NormalizePath, so they may use either kind of
 * slash and stay relative to the folder even when they begin with one. A loaded buffer belongs to
 * the caller until it is handed to FreeResource. The two folder settings are owned copies,
 * replaced by their setters and freed by the destructor.
 */
#include <Nimbara/ResourceLoader.h>

#include "Platform.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace Nimbara {

namespace {

char* CopyText(const char* text)
{
    if (!text)
        return nullptr;
    const size_t length = std::strlen(text) + 1;
    char* copy = static_cast<char*>(Allocator::Current()->alloc(length));
    if (copy)
        std::memcpy(copy, text, length);
    return copy;
}

void FreeText(char*& text)
{
    if (text)
        Allocator::Current()->dealloc(text);
    text = nullptr;
}

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// Text mode: CR LF pairs become LF, in place. Returns the new length.
size_t FoldLineEnds(char* data, size_t length)
{
    size_t out = 0;
    for (size_t in = 0; in < length; ++in) {
        if (data[in] == '\r' && in + 1 < length && data[in + 1] == '\n')
            continue;
        data[out++] = data[in];
    }
    return out;
}

}  // namespace

ResourceLoader::~ResourceLoader()
{
    FreeText(resourceDirPath);
    FreeText(rendererLibraryDirPath);
}

// Turns backslashes into slashes and collapses repeated ones, except at the very start, where the
// whole run is kept so that a network path survives: \\host\a//b becomes //host/a/b. Dot segments
// are not resolved, and null gives an empty path.
NbString ResourceLoader::NormalizePath(const char* path)
{
    NbString result;
    if (!path)
        return result;
    bool leading = true;
    for (const char* c = path; *c; ++c) {
        if (IsSeparator(*c)) {
            if (leading || result.empty() || result.back() != '/')
                result += '/';
        } else {
            leading = false;
            result += *c;
        }
    }
    return result;
}

NbString ResourceLoader::JoinPath(const char* folder, const char* path)
{
    // A null folder stands for the working folder.
    NbString joined = folder ? folder : ".";
    joined += '/';
    if (path)
        joined += path;
    return NormalizePath(joined.c_str());
}

bool ResourceLoader::LoadResource(const char* path, char*& buffer, unsigned int& size, bool nullTerminate)
{
    // Cleared before the first exit, so that every failure leaves null and 0.
    buffer = nullptr;
    size = 0;
    if (!path)
        return false;
    const NbString fullPath = JoinPath(resourceDirPath, path);
    FILE* file = std::fopen(fullPath.c_str(), "rb");
    if (!file)
        return false;

    long length = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        length = std::ftell(file);
    // The size is reported as an unsigned int, terminator included.
    if (length < 0 || static_cast<unsigned long>(length) >= UINT_MAX || std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        return false;
    }
    const size_t capacity = static_cast<size_t>(length) + (nullTerminate ? 1 : 0);
    char* data = static_cast<char*>(Allocator::Current()->alloc(capacity));
    if (!data) {
        std::fclose(file);
        return false;
    }
    size_t count = std::fread(data, 1, static_cast<size_t>(length), file);
    std::fclose(file);

    if (nullTerminate) {
        // Folding never lengthens the text, so the terminator fits in the extra byte allocated.
        // The six bytes a CR LF b CR LF become four, and the reported size is 5.
        count = FoldLineEnds(data, count);
        data[count++] = '\0';
    }
    buffer = data;
    size = static_cast<unsigned int>(count);
    return true;
}

void ResourceLoader::FreeResource(char* buffer)
{
    if (buffer)
        Allocator::Current()->dealloc(buffer);
}

bool ResourceLoader::GetFilesInDirectory(const char* folder, NbVector<NbString>& files)
{
    files.clear();
    NbString fullPath = JoinPath(resourceDirPath, folder);
    fullPath += '/';
    fullPath = NormalizePath(fullPath.c_str());
    // The callback captures nothing, so the vector reaches it through the user pointer.
    const bool listed = Platform::ListFiles(
        fullPath.c_str(),
        [](const char* name, void* user) { static_cast<NbVector<NbString>*>(user)->emplace_back(name); }, &files);
    if (!listed) {
        files.clear();
        return false;
    }
    // Sorted, so that the result does not depend on the order in which the names were listed.
    std::sort(files.begin(), files.end());
    return true;
}

bool ResourceLoader::ResourceExists(const char* path, int64_t& modified, const char* baseFolder)
{
    // A base folder replaces the resource folder; the two are not joined.
    const NbString fullPath = JoinPath(baseFolder ? baseFolder : resourceDirPath, path);
    return Platform::GetModificationTime(fullPath.c_str(), modified);
}

void ResourceLoader::SetResourceDirPath(const char* folder)
{
    FreeText(resourceDirPath);
    resourceDirPath = CopyText(folder);
}

void ResourceLoader::SetRendererLibraryDirPath(const char* folder)
{
    FreeText(rendererLibraryDirPath);
    rendererLibraryDirPath = CopyText(folder);
}

const char* ResourceLoader::GetRendererLibraryPath()
{
    // On the C heap, not the library's allocator: the text outlives any allocator a host installs
    // and later replaces, and every call may rebuild it.
    static std::string path;
    // Both branches end in a slash, so a file name can be appended directly. The returned pointer
    // refers to one string shared by all loaders, so a caller that needs the text beyond the next
    // call must copy it.
    if (rendererLibraryDirPath) {
        path = rendererLibraryDirPath;
        path += '/';
        path = NormalizePath(path.c_str()).c_str();
    } else {
        path = resourceDirPath ? resourceDirPath : ".";
        path += "/gcc/x64/";
    }
    return path.c_str();
}

}  // namespace Nimbara
