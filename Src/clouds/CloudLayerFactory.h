// Transitional: the factory's header is public now, <Nimbara/CloudLayerFactory.h>. This forwarder
// keeps older includes building and goes once none is left.
#pragma once

#include <Nimbara/CloudLayerFactory.h>
