/*
 * Constructs named objects, throwing before the name is copied when the instance has no generator.
 */
#include "Object.h"

#include "NimbaraInstance.h"
#include "TolvaneException.h"
#include "UIDGenerator.h"

namespace Tolvane {

namespace {

uint64_t DrawIdentifier()
{
    // Holding a shared_ptr keeps the generator alive until the draw is done.
    std::shared_ptr<Tolvane::UIDGenerator> generator = NimbaraInstance::get().UIDGenerator();
    if (!generator)
        TOLVANE_THROW("Nimbara Initialization Error", "Nimbara has not been initialized");
    return generator->next();
}

}  // namespace

Object::Object(const std::string& objectName) : uid(DrawIdentifier()), name(objectName) {}

}  // namespace Tolvane
