// A deferred compile of a cloud's puffs into quad batches: the cloud fills the operation with what
// one compile needs (texture, alpha, camera, billboard orientation, time) and runs Execute on the
// thread that draws the context. The cumulus clouds and the stratocumulus particle clouds each
// keep one operation and reuse it for every compile.
//
// Threads: used by the thread that draws its context; nothing is locked.
#pragma once

#include <Nimbara/Allocator.h>

namespace Nimbara {

class ThreadCameraStreamData;

class CloudCompilationOperation : public MemObject
{
public:
    CloudCompilationOperation() = default;
    CloudCompilationOperation(const CloudCompilationOperation&) = delete;
    CloudCompilationOperation& operator=(const CloudCompilationOperation&) = delete;

    // Slot 0: compiles the cloud's puffs in `context`.
    virtual void Execute(ThreadCameraStreamData* context) = 0;
    // Slot 1.
    virtual ~CloudCompilationOperation() = default;
};

}  // namespace Nimbara
