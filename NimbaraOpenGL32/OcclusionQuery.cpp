/*
 * Hands the caller an opaque pointer to a heap-allocated GL query name. Start, End and GetResult
 * belong in that order, and the pointer is dead after GetResult.
 */
#include "OcclusionQuery.h"

#include "GLError.h"
#include "GLFunctions.h"

#include <new>

namespace Nimbara {

bool OcclusionQuery::Start(void** out)
{
    if (!glCapabilities.occlusionQueries || !out)
        return false;
    GLuint* record = new (std::nothrow) GLuint(0);
    if (!record)
        return false;
    gl.GenQueries(1, record);
    gl.BeginQuery(GL_SAMPLES_PASSED, *record);
    *out = record;
    // The record is already in *out, so it still needs GetResult when this returns false.
    return DrainGLErrors();
}

bool OcclusionQuery::End(void*)
{
    if (!glCapabilities.occlusionQueries)
        return false;
    gl.EndQuery(GL_SAMPLES_PASSED);
    return DrainGLErrors();
}

unsigned int OcclusionQuery::GetResult(void* query)
{
    if (!glCapabilities.occlusionQueries || !query)
        return 0;
    GLuint* record = static_cast<GLuint*>(query);
    GLuint samples = 0;
    NB_GL(gl.GetQueryObjectuiv(*record, GL_QUERY_RESULT, &samples));
    CheckGLErrors(NB_GL_CHECK_SITE);
    NB_GL(gl.DeleteQueries(1, record));
    CheckGLErrors(NB_GL_CHECK_SITE);
    delete record;
    return samples;
}

}  // namespace Nimbara
