/*
 * Wraps POSIX calls for libraries, clocks, folders and number parsing. Failures of loading, symbol
 * lookup and closing are copied into a string per thread, because dlerror hands out its text only
 * once. That string is not cleared by a later success, so it has meaning only right after a
 * failure.
 */
#include "Platform.h"

#include <dirent.h>
#include <dlfcn.h>
#include <locale.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdlib>
#include <string>

namespace Nimbara {
namespace Platform {

namespace {

thread_local std::string lastLibraryError;

void RememberLibraryError()
{
    const char* text = dlerror();
    lastLibraryError = text ? text : "unknown dynamic library error";
}

locale_t CLocale()
{
    // A function-local static is initialised once even when several threads arrive together.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return locale;
}

}  // namespace

void* OpenLibrary(const char* path)
{
    if (!path) {
        lastLibraryError = "no library path";
        return nullptr;
    }
    // RTLD_NOW resolves the library's undefined symbols here, so a missing one fails the load
    // instead of a later call.
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        RememberLibraryError();
    return library;
}

bool IsLibraryLoaded(const char* path)
{
    if (!path)
        return false;
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!library)
        return false;
    dlclose(library);  // RTLD_NOLOAD still takes a reference
    return true;
}

void* FindSymbol(void* library, const char* name)
{
    if (!library || !name)
        return nullptr;
    // Drops any unread older error, such as one left by IsLibraryLoaded, so the text remembered
    // below belongs to this lookup.
    dlerror();
    void* symbol = dlsym(library, name);
    if (!symbol)
        RememberLibraryError();
    return symbol;
}

void CloseLibrary(void* library)
{
    if (library && dlclose(library) != 0)
        RememberLibraryError();
}

// The pointer holds only until the next recorded failure on this thread.
const char* LastLibraryError()
{
    return lastLibraryError.c_str();
}

uint32_t MillisecondsNow()
{
    // Unsigned 32-bit subtraction still gives the elapsed time across a wrap: 4 - 4294967290 is
    // 10.
    return static_cast<uint32_t>(MonotonicNanoseconds() / 1000000u);
}

uint64_t MonotonicNanoseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

int64_t SecondsSinceEpoch()
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec);
}

bool ListFiles(const char* folder, void (*onFile)(const char* name, void* user), void* user)
{
    if (!folder)
        return false;
    DIR* dir = opendir(folder);
    if (!dir)
        return false;
    std::string path = folder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    const size_t folderLength = path.size();
    while (const dirent* entry = readdir(dir)) {
        bool isFolder = entry->d_type == DT_DIR;
        // Some file systems report no type, and a link must be followed to learn whether it leads
        // to a folder.
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat status;
            // Cuts the previous entry's name off, leaving the folder and its slash.
            path.resize(folderLength);
            path += entry->d_name;
            // A failed stat, as for a dangling link, counts as not a folder, so the name is still
            // reported.
            isFolder = stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
        }
        // The name lives in readdir's entry, so a callback that keeps it must copy it.
        if (!isFolder)
            onFile(entry->d_name, user);
    }
    closedir(dir);
    return true;
}

bool GetModificationTime(const char* path, int64_t& modified)
{
    struct stat status;
    if (!path || stat(path, &status) != 0)
        return false;
    modified = static_cast<int64_t>(status.st_mtime);
    return true;
}

double ParseDoubleC(const char* text)
{
    if (!text)
        return 0.0;
    return strtod_l(text, nullptr, CLocale());
}

}  // namespace Platform
}  // namespace Nimbara
