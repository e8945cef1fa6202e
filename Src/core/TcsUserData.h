// Base of the records an object keeps per context (ThreadCameraStreamData): the atmosphere's and
// each cloud layer's per-context data derive from it, so that a context can delete any record it
// still holds through this base.
#pragma once

#include <Nimbara/Allocator.h>

namespace Nimbara {

class TcsUserData : public MemObject
{
public:
    TcsUserData() = default;
    TcsUserData(const TcsUserData&) = delete;
    TcsUserData& operator=(const TcsUserData&) = delete;
    virtual ~TcsUserData() = default;
};

}  // namespace Nimbara
