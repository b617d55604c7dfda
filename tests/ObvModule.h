// The OBV module, loaded once for the test run as a host loads it.
#pragma once

#include "host/PluginModule.h"

namespace test {

// The module built beside the tests; Loaded() and Error() tell whether the
// load worked. It stays loaded until the test program exits.
CPluginModule& ObvModule();

} // namespace test
