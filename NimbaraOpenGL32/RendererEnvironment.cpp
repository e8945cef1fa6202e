#include "RendererEnvironment.h"

namespace Nimbara {

RendererEnvironment& Environment()
{
    // Plain data without a destructor, so it stays readable while other statics go away.
    static RendererEnvironment environment;
    return environment;
}

}  // namespace Nimbara
