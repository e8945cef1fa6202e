#include <Nimbara/AtmosphericConditions.h>

namespace Nimbara {

AtmosphericConditions::AtmosphericConditions() = default;

AtmosphericConditions::~AtmosphericConditions() = default;

}  // namespace Nimbara
