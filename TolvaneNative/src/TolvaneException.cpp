/*
 * Composes the exception's full text and records it while the object is being constructed.
 */
#include "TolvaneException.h"

#include "NimbaraInstance.h"

namespace Tolvane {

// fullText is built from the parameters because title and message are declared after it and are
// not yet constructed.
TolvaneException::TolvaneException(const std::string& exceptionTitle, const std::string& exceptionMessage,
                                   const std::string& sourceFile, int sourceLine)
    : std::runtime_error(exceptionTitle), file(sourceFile), line(sourceLine),
      fullText("Exception in [" + sourceFile + " @ " + std::to_string(sourceLine) + "] " + exceptionTitle + ": " +
               exceptionMessage),
      title(exceptionTitle), message(exceptionMessage)
{
    NimbaraInstance::get().setLastError(fullText);
}

}  // namespace Tolvane
