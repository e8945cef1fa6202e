// GL error reporting of the renderer library. Nothing is printed unless the environment variable
// NIMBARA_ENABLE_DEBUG existed when SetEnvironment ran (RendererEnvironment::debugOutput).
//
// - NB_GL(call) wraps one GL call: with debug output on, every error pending after it is printed
//   to standard output with the call's text, file and line. It yields the call's result.
// - CheckGLErrors(site) is the check at the end of an operation: with debug output on, it prints
//   each pending error as "GL Error at line <site>: <text>"; the site number is the source line of
//   the check (NB_GL_CHECK_SITE).
#pragma once

#include <GL/gl.h>

#include <type_traits>

namespace Nimbara {

// The text gluErrorString gives for a GL error code.
const char* GLErrorText(GLenum error);

// With debug output: prints and clears every pending error; true when there was none. Without
// debug output: true, GL untouched.
bool CheckGLErrors(int site);
// With debug output: clears every pending error without printing.
void DrainGLErrorsIfDebug();
// Clears every pending error; true when none was pending.
bool DrainGLErrors();

// With debug output: prints every pending error as raised by `call` at file:line.
void ReportGLCall(const char* call, const char* file, int line);

template <typename Call> auto CheckedGLCall(Call&& call, const char* text, const char* file, int line)
{
    if constexpr (std::is_void<decltype(call())>::value) {
        call();
        ReportGLCall(text, file, line);
    } else {
        auto result = call();
        ReportGLCall(text, file, line);
        return result;
    }
}

}  // namespace Nimbara

#define NB_GL(call) ::Nimbara::CheckedGLCall([&]() { return call; }, #call, __FILE__, __LINE__)
#define NB_GL_CHECK_SITE __LINE__
