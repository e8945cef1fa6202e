// The recording fake renderer library (see FakeRendererLog.h).
//
// Emulates: handles for every kind of renderer object, kept in memory; vertex and index buffers
// with real storage (lock, map, read, write, copy); general Buffer objects with real bytes,
// allocated through the Allocator handed to SetEnvironment; read-backs of viewport, depth range,
// field of view and modelview from the log's knobs; constant locations from the log.
// Only pretends: every state change and draw succeeds and changes nothing; shaders and textures
// are empty records.
//
// Every export of RendererInterface.inc is generated from the list: it records the call, answers
// failure when the log names it in `failing`, and otherwise runs the behaviour written below for
// it, or answers the default (true, null, 0).
//
// The counting variant (NB_FAKE_COUNT_ONLY) behaves the same but records no calls: it only counts
// them (FakeRendererLog::callCount, drawCount), so that a benchmark measures the library's own work.
//
// Threads: every export runs under one process-wide lock, so contexts may draw on several threads;
// the logs themselves are read by the test once the drawing threads are done.

#include "FakeRendererLog.h"

#include <Nimbara/RendererInterface.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>

#ifndef NB_FAKE_LIBRARY_NAME
// Used when the build passes no name of its own. The name reaches the tests through the log's
// libraryName and through NimbaraFakeGetInfo.
#define NB_FAKE_LIBRARY_NAME "fake"
#endif

using Nimbara::BindlessStripCommand;
using Nimbara::Buffer;
using Nimbara::BufferUsage;
using Nimbara::Color;
using Nimbara::NbString;
using Nimbara::NbVector;
using Nimbara::Vector3;
using Nimbara::Vertex;

namespace NimbaraFake {

// Objects -----------------------------------------------------------------------------------------

struct FakeObject {
    explicit FakeObject(std::string objectLabel) : label(std::move(objectLabel)) {}
    // Registry deletes every object through this base and finds the derived type with
    // dynamic_cast; both need a virtual member here.
    virtual ~FakeObject() = default;
    std::string label;
};

struct FakeContext : FakeObject {
    FakeContext(std::string objectLabel, FakeRendererLog* contextLog)
        : FakeObject(std::move(objectLabel)), log(contextLog)
    {
    }
    // Borrowed: destroying the context leaves the log alone. LogOf reads it to send a call to the
    // log of the context it names.
    FakeRendererLog* log;
};

struct FakeVertexBuffer : FakeObject {
    FakeVertexBuffer(std::string objectLabel, int count) : FakeObject(std::move(objectLabel))
    {
        // A count of zero or less gives empty storage, and the vector keeps this size until the
        // buffer is released.
        vertices.resize(count > 0 ? static_cast<size_t>(count) : 0u, Vertex{});
    }
    std::vector<Vertex> vertices;
    // GetVertices answers null and UnlockVertexBuffer fails until LockVertexBuffer has set this.
    bool locked = false;
};

// Carries no lock flag, unlike the vertex buffer: locking only checks that the handle is alive,
// and GetIndices works without it.
struct FakeIndexBuffer : FakeObject {
    FakeIndexBuffer(std::string objectLabel, int count) : FakeObject(std::move(objectLabel))
    {
        indices.resize(count > 0 ? static_cast<size_t>(count) : 0u, 0u);
    }
    std::vector<unsigned int> indices;
};

// A general buffer with real bytes. Allocated through the fake's current allocator (MemObject),
// which SetEnvironment made the library's.
class FakeBuffer : public Buffer
{
public:
    FakeBuffer(const char* debugName, int bufferType, int bytes, const BufferUsage& bufferUsage)
        : Buffer(debugName, bufferType, bytes, bufferUsage), data(bytes > 0 ? static_cast<size_t>(bytes) : 0u)
    {
        // These buffers are not among the registry's objects, so this counter is what shows how
        // many still exist.
        ++liveCount;
    }
    ~FakeBuffer() override { --liveCount; }
    // Hands out the storage itself, which is why Unmap has nothing to copy back. The pointer must
    // not be used after Resize or Release, since both replace the storage.
    void* Map(int offset, int size, void*) override { return InRange(offset, size) ? data.data() + offset : nullptr; }
    void Unmap(int, int, void*) override {}
    void Bind(int, void*) override {}
    void Unbind(int, void*) override {}
    // Swapping with an empty vector gives the memory back at once; clear() would keep the
    // capacity.
    void Release(void*) override { NbVector<unsigned char>().swap(data); }
    void Resize(int newSizeBytes, void*) override
    {
        // The old contents are dropped, not carried over: every byte is zero afterwards. A
        // negative size counts as zero.
        sizeBytes = newSizeBytes > 0 ? newSizeBytes : 0;
        data.assign(static_cast<size_t>(sizeBytes), 0);
    }
    void Write(int offset, int size, const void* bytes) override
    {
        // A range that does not fit entirely is ignored as a whole; nothing is written partially
        // and the caller gets no sign of it.
        if (bytes && InRange(offset, size))
            std::memcpy(data.data() + offset, bytes, static_cast<size_t>(size));
    }
    static std::atomic<int> liveCount;

private:
    bool InRange(int offset, int size) const
    {
        // The signs are tested first because a negative int would turn into a huge size_t; adding
        // as size_t keeps two large ints from overflowing. With 16 bytes, offset 12 and size 4 fit
        // (16 <= 16), while size 5 does not (17).
        return offset >= 0 && size >= 0 && static_cast<size_t>(offset) + static_cast<size_t>(size) <= data.size();
    }
    NbVector<unsigned char> data;
};
std::atomic<int> FakeBuffer::liveCount{0};

// Every handle the fake made, by address; deleted when released or when the library is unloaded.
class Registry
{
public:
    // Owns what is in objects. The entries of bufferLabels are only names, and the buffers behind
    // them are not deleted here.
    ~Registry()
    {
        for (auto& entry : objects)
            delete entry.second;
    }
    // Creates a T, files it under its own address and returns that address as the handle. The
    // registry keeps ownership, so callers end the object through Destroy and not with delete.
    template <typename T, typename... Arguments> T* Make(FakeRendererLog* log, const char* kind, Arguments... more)
    {
        // Without a log the label is the bare kind, so two shaders made that way both read
        // "shader".
        std::string label = log ? log->NextLabel(kind) : std::string(kind);
        T* object = new T(label, more...);
        objects[object] = object;
        return object;
    }
    // The handle is only a key until it is found, so a null, unknown or released one is never
    // dereferenced. A live object of another type also gives null, while Find<FakeObject> accepts
    // every kind.
    template <typename T> T* Find(const void* handle) const
    {
        auto it = objects.find(handle);
        return it == objects.end() ? nullptr : dynamic_cast<T*>(it->second);
    }
    // Unknown and already destroyed handles are ignored, so callers that must report failure check
    // with Find first.
    void Destroy(const void* handle)
    {
        auto it = objects.find(handle);
        if (it == objects.end())
            return;
        delete it->second;
        objects.erase(it);
    }
    // Looks among the objects, then among the general buffers. The answer "ptr" means unknown, and
    // Format(void*) relies on exactly that text.
    std::string Label(const void* handle) const
    {
        auto it = objects.find(handle);
        if (it != objects.end())
            return it->second->label;
        auto buffer = bufferLabels.find(handle);
        return buffer == bufferLabels.end() ? std::string("ptr") : buffer->second;
    }
    // Includes contexts as well as shaders, textures, queries and vertex or index buffers, but not
    // general buffers.
    int Count() const { return static_cast<int>(objects.size()); }

    // Filled by CreateBuffer and erased by DestroyBuffer, so that a later allocation at the same
    // address does not inherit an old name.
    std::unordered_map<const void*, std::string> bufferLabels;

private:
    std::unordered_map<const void*, FakeObject*> objects;
};

Registry registry;
// Takes the calls that name no context. Set by SetEnvironment and SetContext, cleared when a
// context using this log is shut down; while it is null such calls go unrecorded.
FakeRendererLog* currentLog = nullptr;
// Logs handed to SetEnvironment, to name them in recorded arguments.
std::set<const void*> knownLogs;
// The call being recorded, for behaviours that add values to it.
FakeCall* currentCall = nullptr;

// Null for every handle that is not a live context, and also for a context that was made without a
// log.
FakeRendererLog* LogOf(void* handle)
{
    if (FakeContext* context = registry.Find<FakeContext>(handle))
        return context->log;
    return nullptr;
}

// The environment arrives untyped, so the magic value decides whether it is a log. It is read from
// the memory pointed to, so a pointer that is not null must be readable.
FakeRendererLog* AsLog(void* environment)
{
    auto* log = static_cast<FakeRendererLog*>(environment);
    return log && log->magic == FakeRendererLog::kMagic ? log : nullptr;
}

// Formatting of recorded arguments -------------------------------------------------------------------

std::string Number(double value)
{
    // The classic locale keeps the decimal point whatever the global locale is, and nine
    // significant digits tell any two floats apart: 0.5f gives "0.5" and 0.1f gives "0.100000001".
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text.precision(9);
    text << value;
    return text.str();
}

// An exact overload wins over the pointer template at the end of this group. That template also
// catches the remaining pointer types, which would otherwise convert to bool and be recorded as
// "true".
std::string Format(bool value)
{
    return value ? "true" : "false";
}
std::string Format(int value)
{
    return std::to_string(value);
}
std::string Format(unsigned int value)
{
    return std::to_string(value);
}
std::string Format(uint64_t value)
{
    return std::to_string(value);
}
std::string Format(float value)
{
    return Number(value);
}
std::string Format(double value)
{
    return Number(value);
}
std::string Format(const char* text)
{
    return text ? std::string(text) : std::string("null");
}
// Names a handle by its label, so recorded text does not depend on addresses, which change from
// run to run.
std::string Format(void* handle)
{
    if (!handle)
        return "null";
    const std::string label = registry.Label(handle);
    // SetEnvironment adds the log to knownLogs before it records itself, so its environment
    // argument reads "log" and not "ptr".
    if (label == "ptr" && knownLogs.count(handle))
        return "log";
    return label;
}
// Buffers have their labels under the same address in bufferLabels, so the lookup for plain
// handles serves them too.
std::string Format(Buffer* buffer)
{
    return Format(static_cast<void*>(buffer));
}
std::string Format(const Color* color)
{
    if (!color)
        return "null";
    return "rgba(" + Number(color->r) + "," + Number(color->g) + "," + Number(color->b) + "," + Number(color->a) + ")";
}
std::string Format(const Vector3* point)
{
    return point ? "(" + Number(point->x) + "," + Number(point->y) + "," + Number(point->z) + ")" : "null";
}
std::string Format(const BufferUsage* usage)
{
    if (!usage)
        return "null";
    // The fields are told apart by position alone, so changing their order changes the text that a
    // test compares.
    return "usage(" + std::to_string(usage->createNow) + "," + std::to_string(usage->dynamic) + "," +
           std::to_string(usage->keepCpuCopy) + "," + std::to_string(usage->immutableStorage) + "," +
           std::to_string(usage->offsetCount) + "," + std::to_string(usage->perFrame) + ")";
}
std::string Format(const NbVector<unsigned int>* list)
{
    if (!list)
        return "null";
    std::string text = "[";
    // The comma goes before every entry but the first: 3 and 5 give "[3,5]", an empty list gives
    // "[]" and a null list "null".
    for (size_t i = 0; i < list->size(); ++i)
        text += (i ? "," : "") + std::to_string((*list)[i]);
    return text + "]";
}
std::string Format(const NbVector<NbString>* list)
{
    if (!list)
        return "null";
    std::string text = "[";
    for (size_t i = 0; i < list->size(); ++i)
        text += (i ? "," : "") + std::string((*list)[i].c_str());
    return text + "]";
}
// Only the number of points is recorded, not their coordinates; two points read "points(2)".
std::string Format(const NbVector<Vector3>* list)
{
    return list ? "points(" + std::to_string(list->size()) + ")" : "null";
}
std::string Format(const NbVector<BindlessStripCommand>* list)
{
    return list ? "commands(" + std::to_string(list->size()) + ")" : "null";
}
// Every other pointer: present or not.
template <typename T> std::string Format(T* pointer)
{
    return pointer ? "ptr" : "null";
}

// Recording and dispatch ------------------------------------------------------------------------------

template <typename T> void RouteTo(FakeRendererLog*& /*log*/, const T&) {}
// Chosen for each void* argument, whether it is a context or not; handles of other kinds give no
// log and leave the choice alone. If a call names two contexts with logs, the last one wins.
inline void RouteTo(FakeRendererLog*& log, void* const& handle)
{
    if (FakeRendererLog* contextLog = LogOf(handle))
        log = contextLog;
}

// Starts from currentLog, lets a context among the arguments override it, then counts and stores
// the call there. Returns the chosen log for the behaviour to use, or null when there is none. The
// caller must hold callMutex.
template <typename Tuple> FakeRendererLog* Record(const char* name, const Tuple& arguments)
{
    FakeRendererLog* log = currentLog;
    std::apply([&](const auto&... argument) { (RouteTo(log, argument), ...); }, arguments);
    // Cleared before any early return, so that AddValues cannot attach its numbers to an earlier
    // call.
    currentCall = nullptr;
    if (!log)
        return nullptr;
    ++log->callCount;
    // Goes by the name alone: every export that starts with "Draw" counts as a draw.
    if (std::strncmp(name, "Draw", 4) == 0)
        ++log->drawCount;
#if NB_FAKE_COUNT_ONLY
    // Leaves before any text is built, which is the costly part. currentCall stays null, so
    // AddValues does nothing either.
    return log;
#endif
    FakeCall call;
    call.name = name;
    std::apply([&](const auto&... argument) { (call.args.push_back(Format(argument)), ...); }, arguments);
    log->calls.push_back(std::move(call));
    // Has to point at the stored element, because the local call has been moved from. It is good
    // only until the next call is recorded.
    currentCall = &log->calls.back();
    return log;
}

// Reads n numbers, so the caller must pass the true length of the array: 16 for a matrix, 4 for a
// vector. A null array leaves the call without values.
void AddValues(const double* values, int n)
{
    if (currentCall && values)
        currentCall->values.assign(values, values + n);
}
void AddValues(const float* values, int n)
{
    if (currentCall && values)
        currentCall->values.assign(values, values + n);
}

// A constant location fails with -1, the same answer as for an unknown name, because 0 could be a
// real location. Other results fail with false, null or 0.
template <typename R> R FailureValue(const char* name)
{
    if constexpr (std::is_same_v<R, int>)
        return std::strcmp(name, "GetConstantLocation") == 0 ? -1 : 0;
    else if constexpr (std::is_same_v<R, bool>)
        return false;
    else if constexpr (!std::is_void_v<R>)
        return R{};
}

// Differs from the failure value for bool alone: pointers and numbers are null or 0 here as well,
// so an export that must return more needs its own Run.
template <typename R> R DefaultValue()
{
    if constexpr (std::is_same_v<R, bool>)
        return true;
    else if constexpr (!std::is_void_v<R>)
        return R{};
}

// Marks an export without behaviour of its own.
struct NoBehaviour {
};

// Contexts may draw on several threads at once: one call at a time goes through the fake.
std::recursive_mutex callMutex;

// The path of every generated export: lock, record, fail if the log asks for it, otherwise run the
// behaviour. The tuple holds references to the export's own parameters, which live until this
// returns.
template <typename R, typename Tag, typename Tuple> R Dispatch(const char* name, Tag tag, Tuple arguments)
{
    // Recursive, so that a thread already inside an export can enter another one without blocking
    // itself.
    std::lock_guard<std::recursive_mutex> lock(callMutex);
    FakeRendererLog* log = Record(name, arguments);
    // Checked after recording, so a call that is made to fail still shows up in the log. Its
    // behaviour is skipped altogether: nothing is created, released or written.
    if (log && log->failing.count(name))
        return FailureValue<R>(name);
    // Arguments are passed as lvalues, so a behaviour's reference parameters must have exactly the
    // export's types. With a mismatch the code still compiles, but the fallback template is picked
    // and the behaviour never runs.
    auto call = [&](auto&... argument) { return Run(tag, log, argument...); };
    using Answer = decltype(std::apply(call, arguments));
    if constexpr (std::is_same_v<Answer, NoBehaviour>) {
        // Side effects only (or none at all): the answer is the default.
        std::apply(call, arguments);
        // An export that returns void has no answer to build and simply ends here.
        if constexpr (!std::is_void_v<R>)
            return DefaultValue<R>();
    } else {
        return std::apply(call, arguments);
    }
}

// One tag type per export, to pick its behaviour (found by argument-dependent lookup).
namespace Tags {
// Turns the export list into empty structs. Because they live in this namespace, a Run written
// further down is found when Dispatch is instantiated, although Dispatch stands before it.
#define NB_RENDERER_EXPORT(result, name, parameters, arguments)                                                        \
    struct name {                                                                                                      \
    };
#include <Nimbara/RendererInterface.inc>

// The fallback for every export: no behaviour of its own.
template <typename Tag, typename... Arguments> NoBehaviour Run(Tag, Arguments&...)
{
    // A template, so a plain Run that fits equally well is preferred. Exports without one end here
    // and answer their default.
    return {};
}
}  // namespace Tags

}  // namespace NimbaraFake

// Behaviours: found by argument-dependent lookup on the tag; each receives the log the call was
// recorded in (may be null) and the export's arguments.
namespace NimbaraFake {
namespace Tags {

using Nimbara::Allocator;
using Nimbara::ResourceLoader;

// Context ---------------------------------------------------------------------------------------------
inline NoBehaviour Run(SetContext, FakeRendererLog* log, void*& context)
{
    // A null or unknown context leaves the current log as it was. The call itself is already in
    // the log of the new context, since Record routes by argument.
    if (FakeRendererLog* contextLog = LogOf(context))
        currentLog = contextLog;
    (void)log;
    return {};
}
inline bool Run(ShutdownShaderSystem, FakeRendererLog*, void*& context)
{
    if (!registry.Find<FakeContext>(context))
        return false;
    // Must come before Destroy, because LogOf needs the context to be alive. A current log that
    // belongs to another context is kept.
    if (currentLog == LogOf(context))
        currentLog = nullptr;
    registry.Destroy(context);
    return true;
}
inline const char* Run(GetUserDefinedVertString, FakeRendererLog*)
{
    // An empty string instead of the default, which would be a null pointer.
    return "";
}
inline const char* Run(GetUserDefinedFragString, FakeRendererLog*)
{
    return "";
}

// Read-backs -------------------------------------------------------------------------------------------
inline bool Run(GetViewport, FakeRendererLog* log, int*& x, int*& y, int*& width, int*& height)
{
    // All pointers are checked before the first write, so a failed read-back leaves the caller's
    // variables untouched.
    if (!log || !x || !y || !width || !height)
        return false;
    *x = log->viewport[0];
    *y = log->viewport[1];
    *width = log->viewport[2];
    *height = log->viewport[3];
    return true;
}
inline bool Run(GetDepthRange, FakeRendererLog* log, float*& nearDepth, float*& farDepth)
{
    if (!log || !nearDepth || !farDepth)
        return false;
    *nearDepth = log->depthRange[0];
    *farDepth = log->depthRange[1];
    return true;
}
inline bool Run(GetFOV, FakeRendererLog* log, double*& radians, void*&)
{
    if (!log || !radians)
        return false;
    *radians = log->fieldOfView;
    return true;
}
inline bool Run(GetModelviewMatrix, FakeRendererLog* log, double*& matrix, void*&)
{
    if (!log || !matrix)
        return false;
    // Copies the whole array, so the caller's matrix must have room for all of log->modelview.
    std::memcpy(matrix, log->modelview, sizeof(log->modelview));
    return true;
}

// Matrices and constants: values kept with the call ------------------------------------------------------
inline NoBehaviour Run(SetModelviewMatrix, FakeRendererLog*, const double*& matrix, void*&)
{
    // Formatting records the pointer only as present or null; the numbers have to be added here
    // for a test to see them.
    AddValues(matrix, 16);
    return {};
}
inline NoBehaviour Run(SetProjectionMatrix, FakeRendererLog*, const double*& matrix, void*&)
{
    AddValues(matrix, 16);
    return {};
}
inline NoBehaviour Run(SetTextureMatrix, FakeRendererLog*, const double*& matrix, void*&)
{
    AddValues(matrix, 16);
    return {};
}
inline NoBehaviour Run(SetConstantVector4, FakeRendererLog*, void*&, const char*&, const float*& values)
{
    AddValues(values, 4);
    return {};
}
inline NoBehaviour Run(SetConstantMatrix4, FakeRendererLog*, void*&, const char*&, const float*& values)
{
    AddValues(values, 16);
    return {};
}
inline NoBehaviour Run(SetConstantVector4AtLocation, FakeRendererLog*, void*&, int&, const float*& values, void*&)
{
    AddValues(values, 4);
    return {};
}
inline NoBehaviour Run(SetConstantMatrix4AtLocation, FakeRendererLog*, void*&, int&, const float*& values, void*&)
{
    AddValues(values, 16);
    return {};
}
inline int Run(GetConstantLocation, FakeRendererLog* log, void*&, const char*& name)
{
    // Answers -1 both without a log and for a name the test did not list in constantLocations.
    if (!log || !name)
        return -1;
    auto it = log->constantLocations.find(name);
    return it == log->constantLocations.end() ? -1 : it->second;
}

// Shaders -------------------------------------------------------------------------------------------------
inline void* Run(LoadShaderFromFile, FakeRendererLog* log, const char*& name, const char*&, const char*&, bool&,
                 const NbVector<NbString>*&, void*&)
{
    // Lets a test fail one file by name, where `failing` would make every load fail.
    if (log && name && log->missingShaderFiles.count(name))
        return nullptr;
    return registry.Make<FakeObject>(log, "shader");
}
inline void* Run(LoadShaderFromSource, FakeRendererLog*, const char*&, const char*&, const char*&, bool&,
                 const NbVector<NbString>*&, void*&)
{
    // Compiling from source never succeeds in the fake; live shaders come from LoadShaderFromFile.
    return nullptr;
}
inline NoBehaviour Run(DeleteShader, FakeRendererLog*, void*& shader, void*&)
{
    registry.Destroy(shader);
    return {};
}

// Textures and render targets: a handle through the out pointer ----------------------------------------------
inline bool MakeInto(FakeRendererLog* log, const char* kind, void** out)
{
    // Tested before anything is made, so a failed call leaves no object behind that nobody could
    // release.
    if (!out)
        return false;
    *out = registry.Make<FakeObject>(log, kind);
    return true;
}
inline bool Release(void* handle)
{
    // Only null is refused. Any other handle gives true, since Destroy passes over those it does
    // not know.
    if (!handle)
        return false;
    registry.Destroy(handle);
    return true;
}
inline bool Run(LoadTextureFromFile, FakeRendererLog* log, const char*&, void**& texture, bool&, bool&, const char*&,
                void*&)
{
    return MakeInto(log, "tex", texture);
}
inline bool Run(LoadTexture, FakeRendererLog* log, const unsigned char*&, int&, int&, void**& texture, bool&, bool&,
                const char*&, void*&)
{
    return MakeInto(log, "tex", texture);
}
inline bool Run(LoadFloatTextureRGB, FakeRendererLog* log, const float*&, int&, int&, void**& texture, const char*&,
                void*&)
{
    return MakeInto(log, "tex", texture);
}
inline bool Run(Load3DTextureLA, FakeRendererLog* log, const unsigned char*&, int&, int&, int&, void**& texture, bool&,
                bool&, bool&, const char*&, void*&)
{
    return MakeInto(log, "tex", texture);
}
inline bool Run(Load3DTextureRGB, FakeRendererLog* log, const unsigned char*&, int&, int&, int&, void**& texture, bool&,
                bool&, bool&, const char*&, void*&)
{
    return MakeInto(log, "tex", texture);
}
inline bool Run(CreateLuminanceTexture, FakeRendererLog* log, int&, int&, void**& texture, const char*&)
{
    return MakeInto(log, "tex", texture);
}
inline bool Run(ReleaseTexture, FakeRendererLog*, void*& texture)
{
    return Release(texture);
}
inline uint64_t Run(GetTextureAddress, FakeRendererLog* log, void*& texture)
{
    // The one added keeps the address from being zero when addressBase is 0. All textures of a log
    // share this address, and so do its buffers.
    return log && texture ? log->addressBase + 1 : 0;
}
inline bool Run(InitRenderTexture, FakeRendererLog* log, int&, int&, void**& target, const char*&, void*&)
{
    return MakeInto(log, "rt", target);
}
inline bool Run(GetRenderTextureTextureHandle, FakeRendererLog*, void*& target, void**& texture, void*&)
{
    // The render texture doubles as its own texture: both handles are the same object, so
    // releasing one ends the other.
    if (!target || !texture)
        return false;
    *texture = target;
    return true;
}
// A fake texture is its own native object.
inline void* Run(GetNativeTexture, FakeRendererLog*, void*& texture)
{
    return texture;
}
inline bool Run(ReleaseRenderTexture, FakeRendererLog*, void*& target, void*&)
{
    return Release(target);
}
inline bool Run(InitRenderTextureCube, FakeRendererLog* log, int&, int&, void**& cube, bool&, bool&, const char*&,
                void*&)
{
    return MakeInto(log, "cube", cube);
}
inline bool Run(ReleaseRenderTextureCube, FakeRendererLog*, void*& cube, void*&)
{
    return Release(cube);
}
inline bool Run(InitRenderTarget, FakeRendererLog* log, int&, int&, void**& target)
{
    return MakeInto(log, "target", target);
}
inline bool Run(ReleaseRenderTarget, FakeRendererLog*, void*& target)
{
    return Release(target);
}
// Writes the log's pixels (as many as fit width x height) to `out`.
inline bool WritePixels(FakeRendererLog* log, int width, int height, void* out)
{
    if (log && out && width > 0 && height > 0) {
        // Six pixels in the log and a 4 x 2 request give min(6, 8) = 6; the last two entries of
        // `out` keep what they held. The product is taken in size_t so that large sizes do not
        // overflow an int.
        const size_t n = std::min(log->pixels.size(), static_cast<size_t>(width) * static_cast<size_t>(height));
        // With no pixels, data() may be null, which memcpy must not be given even for zero bytes.
        if (n > 0)
            std::memcpy(out, log->pixels.data(), n * sizeof(uint32_t));
    }
    return true;
}
inline bool Run(GetPixels, FakeRendererLog* log, int&, int&, int& width, int& height, void*& out, bool&, void*&)
{
    return WritePixels(log, width, height, out);
}
inline bool Run(CopyLuminanceFromScreen, FakeRendererLog* log, int&, int&, int& width, int& height, unsigned char*& out)
{
    // Writes four bytes per pixel here too, so `out` needs width x height x 4 bytes.
    return WritePixels(log, width, height, out);
}
inline bool Run(CopyLuminanceIntoTexture, FakeRendererLog* log, void*&, int& width, int& height,
                const unsigned char*& rgba)
{
    // Replaces the texels of the previous upload. Four bytes are read per texel, so 2 x 3 texels
    // take 24 bytes from the caller.
    if (log && rgba && width > 0 && height > 0)
        log->uploadedTexels.assign(rgba, rgba + static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    return true;
}
inline bool Run(StartOcclusionQuery, FakeRendererLog* log, void**& query)
{
    return MakeInto(log, "query", query);
}
inline unsigned int Run(GetOcclusionQueryResult, FakeRendererLog* log, void*& query)
{
    // Asks only whether the handle is alive, not what kind of object it is.
    if (!registry.Find<FakeObject>(query))
        return 0;
    // Reading the result uses the query up: a second read of the same handle gives 0.
    registry.Destroy(query);
    return log ? log->occlusionSamples : 0;
}

// Vertex and index buffers: real storage ------------------------------------------------------------------------
// Counts buffer storage in the log of the call that made or released the buffer.
inline void CountBufferBytes(FakeRendererLog* log, int64_t bytes)
{
    // Releases pass a negative number. Adding 100 and 50 and then taking 100 away leaves
    // bufferBytes at 50 and peakBufferBytes at 150. General buffers are not counted.
    if (!log)
        return;
    log->bufferBytes += bytes;
    log->peakBufferBytes = std::max(log->peakBufferBytes, log->bufferBytes);
}
inline void* Run(AllocateVertexBuffer, FakeRendererLog* log, int& count, const char*&, const BufferUsage*&, void*&)
{
    // Zero is allowed and gives a valid handle with empty storage; only a negative count fails.
    if (count < 0)
        return nullptr;
    FakeVertexBuffer* buffer = registry.Make<FakeVertexBuffer>(log, "vb", count);
    CountBufferBytes(log, static_cast<int64_t>(sizeof(Vertex) * buffer->vertices.size()));
    return buffer;
}
inline bool Run(LockVertexBuffer, FakeRendererLog*, void*& handle)
{
    FakeVertexBuffer* buffer = registry.Find<FakeVertexBuffer>(handle);
    if (!buffer)
        return false;
    buffer->locked = true;
    return true;
}
inline Vertex* Run(GetVertices, FakeRendererLog*, void*& handle, void*&)
{
    FakeVertexBuffer* buffer = registry.Find<FakeVertexBuffer>(handle);
    // Points straight into the storage, so what the caller writes is there without a copy at
    // unlock. An empty buffer gives null even when locked.
    return buffer && buffer->locked && !buffer->vertices.empty() ? buffer->vertices.data() : nullptr;
}
inline bool Run(UnlockVertexBuffer, FakeRendererLog*, void*& handle, void*&)
{
    // Needs a lock before it, so a second unlock in a row fails.
    FakeVertexBuffer* buffer = registry.Find<FakeVertexBuffer>(handle);
    if (!buffer || !buffer->locked)
        return false;
    buffer->locked = false;
    return true;
}
// Shared by reading and writing, so `vertices` is the caller's array in either direction. With 10
// vertices, first 8 and count 2 fit (10 <= 10), count 3 does not (11). A count of zero is accepted
// and copies nothing.
inline bool InVertexRange(FakeVertexBuffer* buffer, int first, int count, const void* vertices)
{
    return buffer && vertices && first >= 0 && count >= 0 &&
           static_cast<size_t>(first) + static_cast<size_t>(count) <= buffer->vertices.size();
}
inline bool Run(GetVertexBuffer, FakeRendererLog*, void*& handle, int& first, Vertex*& vertices, int& count, void*&)
{
    FakeVertexBuffer* buffer = registry.Find<FakeVertexBuffer>(handle);
    if (!InVertexRange(buffer, first, count, vertices))
        return false;
    // Works on locked and unlocked buffers alike; the flag matters only to GetVertices and
    // UnlockVertexBuffer.
    std::memcpy(vertices, buffer->vertices.data() + first, sizeof(Vertex) * static_cast<size_t>(count));
    return true;
}
inline bool Run(UpdateVertexBuffer, FakeRendererLog*, void*& handle, int& first, const Vertex*& vertices, int& count,
                bool&, void*&)
{
    FakeVertexBuffer* buffer = registry.Find<FakeVertexBuffer>(handle);
    if (!InVertexRange(buffer, first, count, vertices))
        return false;
    std::memcpy(buffer->vertices.data() + first, vertices, sizeof(Vertex) * static_cast<size_t>(count));
    return true;
}
inline bool Run(ReleaseVertexBuffer, FakeRendererLog* log, void*& handle, void*&)
{
    FakeVertexBuffer* buffer = registry.Find<FakeVertexBuffer>(handle);
    if (!buffer)
        return false;
    // Has to run before Destroy, while the vector can still be asked for its size. That size is
    // the one added at allocation, so the two cancel out.
    CountBufferBytes(log, -static_cast<int64_t>(sizeof(Vertex) * buffer->vertices.size()));
    registry.Destroy(handle);
    return true;
}
inline void* Run(AllocateIndexBuffer, FakeRendererLog* log, int& count, const char*&, const BufferUsage*&, void*&)
{
    if (count < 0)
        return nullptr;
    FakeIndexBuffer* buffer = registry.Make<FakeIndexBuffer>(log, "ib", count);
    CountBufferBytes(log, static_cast<int64_t>(sizeof(unsigned int) * buffer->indices.size()));
    return buffer;
}
inline bool Run(LockIndexBuffer, FakeRendererLog*, void*& handle, void*&)
{
    // Nothing is remembered, so an index buffer can be locked repeatedly.
    return registry.Find<FakeIndexBuffer>(handle) != nullptr;
}
inline unsigned int* Run(GetIndices, FakeRendererLog*, void*& handle, void*&)
{
    FakeIndexBuffer* buffer = registry.Find<FakeIndexBuffer>(handle);
    return buffer && !buffer->indices.empty() ? buffer->indices.data() : nullptr;
}
inline bool Run(ReleaseIndexBuffer, FakeRendererLog* log, void*& handle, void*&)
{
    FakeIndexBuffer* buffer = registry.Find<FakeIndexBuffer>(handle);
    if (!buffer)
        return false;
    // The size is read before the buffer is destroyed, as for vertex buffers.
    CountBufferBytes(log, -static_cast<int64_t>(sizeof(unsigned int) * buffer->indices.size()));
    registry.Destroy(handle);
    return true;
}

// General buffers ------------------------------------------------------------------------------------------------
inline Buffer* Run(CreateBuffer, FakeRendererLog* log, const char*& name, int& type, int& sizeBytes,
                   const BufferUsage*& usage, void*&)
{
    if (sizeBytes < 0)
        return nullptr;
    // Belongs to the caller until DestroyBuffer. A null usage means the defaults of BufferUsage.
    Buffer* buffer = new FakeBuffer(name, type, sizeBytes, usage ? *usage : BufferUsage{});
    registry.bufferLabels[buffer] = log ? log->NextLabel("buffer") : std::string("buffer");
    return buffer;
}
inline NoBehaviour Run(DestroyBuffer, FakeRendererLog*, Buffer*& buffer, void*&)
{
    // Erased while the address still belongs to this buffer. A null buffer passes through both
    // steps without effect.
    registry.bufferLabels.erase(buffer);
    delete buffer;
    return {};
}
inline uint64_t Run(GetBufferAddress, FakeRendererLog* log, void*& buffer)
{
    return log && buffer ? log->addressBase + 1 : 0;
}

}  // namespace Tags
}  // namespace NimbaraFake

// The exports ---------------------------------------------------------------------------------------------------
//
// NB_FAKE_OMIT_<name>=1 leaves an export out; SetEnvironment is written by hand below. The test
// NBF_IS_ONE(x) is 1 when x expands to 1 and 0 otherwise.
#define NBF_CAT(a, b) NBF_CAT_I(a, b)
// The second step is needed because operands of ## are not expanded; passing through NBF_CAT first
// replaces NB_FAKE_OMIT_<name> by its value.
#define NBF_CAT_I(a, b) a##b
#define NBF_SECOND(a, b, ...) b
// Appends a 0 that lands in second place when a single token comes in. When the input is "~, 1",
// the 1 is already there and the 0 moves on to third.
#define NBF_IS_PROBE(...) NBF_SECOND(__VA_ARGS__, 0, ~)
// For 1: NBF_IS_ONE_1 becomes "~, 1", and the second of (~, 1, 0, ~) is 1. For an undefined
// NB_FAKE_OMIT_Draw the pasted name stays one unknown token, and the second of (token, 0, ~) is 0.
#define NBF_IS_ONE(x) NBF_IS_PROBE(NBF_CAT(NBF_IS_ONE_, x))
#define NBF_IS_ONE_1 ~, 1
// Takes SetEnvironment out of the generated exports so that it is not defined twice. The
// handwritten one has its own switch, NB_FAKE_OMIT_SET_ENVIRONMENT.
#define NB_FAKE_OMIT_SetEnvironment 1
// `arguments` comes with its parentheses and so completes the call to forward_as_tuple. The names
// are lvalues, so the tuple refers to the parameters themselves.
#define NBF_DEFINE_0(result, name, parameters, arguments)                                                              \
    NIMBARA_RENDERER_API result name parameters                                                                        \
    {                                                                                                                  \
        return ::NimbaraFake::Dispatch<result>(#name, ::NimbaraFake::Tags::name{}, std::forward_as_tuple arguments);   \
    }
// Empty on purpose: an omitted export is then missing from the library, not merely failing.
#define NBF_DEFINE_1(result, name, parameters, arguments)

namespace Nimbara {
extern "C" {

#if !NB_FAKE_ONLY_SET_ENVIRONMENT
// Goes through the list a second time, now for the functions; the 0 or 1 from NBF_IS_ONE picks the
// macro that writes or drops each one.
#define NB_RENDERER_EXPORT(result, name, parameters, arguments)                                                        \
    NBF_CAT(NBF_DEFINE_, NBF_IS_ONE(NBF_CAT(NB_FAKE_OMIT_, name)))(result, name, parameters, arguments)
#include <Nimbara/RendererInterface.inc>
#endif

#if !NB_FAKE_OMIT_SET_ENVIRONMENT
// Bypasses Dispatch because the allocator and the log must be in place before the call can be
// recorded. For that reason `failing` has no effect on it; a test refuses the environment with
// refuseEnvironment.
void* SetEnvironment(bool rightHanded, void* environment, ResourceLoader* resourceLoader, Allocator* allocator,
                     const char* userVertexShaderText, const char* userFragmentShaderText, bool avoidStalls,
                     const char* userVertexShaderFile, const char* userFragmentShaderFile, bool useUniformBuffers,
                     bool deferred, const NbVector<unsigned int>* userShaders, bool useGLDepthRange)
{
    using namespace NimbaraFake;
    // Taken here by hand, since Record and the shared state below expect it to be held.
    std::lock_guard<std::recursive_mutex> lock(callMutex);
    // The library's allocator serves every allocation of this library from now on.
    if (allocator)
        Allocator::sAllocator = allocator;
    FakeRendererLog* log = AsLog(environment);
    // An environment that is not a log sets this to null, and calls without a logged context then
    // go unrecorded.
    currentLog = log;
    if (log)
        knownLogs.insert(log);
    // Runs after the log has become current, so this call is the first that the new environment
    // adds to it.
    Record("SetEnvironment",
           std::forward_as_tuple(rightHanded, environment, resourceLoader, allocator, userVertexShaderText,
                                 userFragmentShaderText, avoidStalls, userVertexShaderFile, userFragmentShaderFile,
                                 useUniformBuffers, deferred, userShaders, useGLDepthRange));
    // Filled in before any refusal, so a test can see what was handed over even when no context
    // comes back.
    if (log) {
        log->libraryName = NB_FAKE_LIBRARY_NAME;
        log->receivedAllocator = allocator;
        log->receivedLoader = resourceLoader;
    }
#if NB_FAKE_REFUSE_ENVIRONMENT
    return nullptr;
#else
    if (log && log->refuseEnvironment)
        return nullptr;
    // The log is passed twice: the first use supplies the label, the second goes to the context's
    // constructor.
    return registry.Make<FakeContext>(log, "ctx", log);
#endif
}
#endif

// Test-only: what the fake knows about itself.
NIMBARA_RENDERER_API void NimbaraFakeGetInfo(NimbaraFake::FakeRendererInfo* info)
{
    // Not one of the listed exports: it is neither recorded nor counted, so asking does not
    // disturb a log.
    if (!info)
        return;
    info->libraryName = NB_FAKE_LIBRARY_NAME;
    // Still the earlier allocator if the last SetEnvironment was given a null one.
    info->currentAllocator = Allocator::sAllocator;
    // Live contexts are part of this number, so it reaches zero only after they have been shut
    // down too.
    info->liveObjects = NimbaraFake::registry.Count();
    info->liveBuffers = NimbaraFake::FakeBuffer::liveCount;
}

}  // extern "C"
}  // namespace Nimbara
