// Occlusion queries: the number of samples that pass between Start and End. The query record is
// one GL query name on the run-time library's heap; GetResult waits for the count and frees the
// record, so a record is read once. Without the occlusion-query entry points each operation
// answers false or 0 and makes nothing.
//
// Threads: the host's GL thread; GL is called directly, also in a recording context.
#pragma once

#include <GL/gl.h>

namespace Nimbara {

class OcclusionQuery
{
public:
    // A new query, begun; true when GL raised no error.
    static bool Start(void** out);
    static bool End(void* query);
    static unsigned int GetResult(void* query);
};

}  // namespace Nimbara
