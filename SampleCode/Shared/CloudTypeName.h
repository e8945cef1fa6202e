// The display name of a cloud layer type, as the example programs name their layers and their
// screenshot files.
#pragma once

namespace NimbaraDemo {

// The name of a CloudTypes number: "CirrusCloudLayer", "CumulusCongestusCloudLayer" (for both the
// normal and the high-resolution congestus), ...; "UNKNOWN" for any number without one (the
// cirrostratus type 1 included). Never null.
const char* CloudTypeName(int type);

}  // namespace NimbaraDemo
