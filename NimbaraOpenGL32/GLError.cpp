/*
 * Collects pending GL errors and, with debug output on, prints them. GL can hold several error
 * flags and glGetError returns and clears one at a time, so each reader loops until GL_NO_ERROR.
 * DrainGLErrors alone touches GL whatever the debug setting.
 */
#include "GLError.h"

#include "RendererEnvironment.h"

#include <GL/glu.h>

#include <cstdio>
#include <cstring>

namespace Nimbara {

const char* GLErrorText(GLenum error)
{
    const GLubyte* text = gluErrorString(error);
    return text ? reinterpret_cast<const char*>(text) : "unknown error";
}

bool CheckGLErrors(int site)
{
    if (!Environment().debugOutput)
        return true;
    bool clean = true;
    for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError()) {
        std::printf("GL Error at line %d: %s\n", site, GLErrorText(error));
        clean = false;
    }
    return clean;
}

void DrainGLErrorsIfDebug()
{
    if (Environment().debugOutput)
        DrainGLErrors();
}

bool DrainGLErrors()
{
    bool clean = true;
    while (glGetError() != GL_NO_ERROR)
        clean = false;
    return clean;
}

void ReportGLCall(const char* call, const char* file, int line)
{
    if (!Environment().debugOutput)
        return;
    // Shortens the path to its last part: src/GLError.cpp prints as GLError.cpp, and a path
    // without a slash is kept whole.
    const char* slash = std::strrchr(file, '/');
    const char* shortFile = slash ? slash + 1 : file;
    for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError())
        std::printf("GL Error in %s at %s:%d: %s\n", call, shortFile, line, GLErrorText(error));
}

}  // namespace Nimbara
