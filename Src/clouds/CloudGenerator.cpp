/*
 * Defines the base generator's defaulted constructor and its defaulted virtual destructor.
 */
#include "clouds/CloudGenerator.h"

namespace Nimbara {

CloudGenerator::CloudGenerator() = default;

CloudGenerator::~CloudGenerator() = default;

}  // namespace Nimbara
