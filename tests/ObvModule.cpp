/*
 * A function-local static loads the OBV module on first use and hands out that one instance.
 */
#include "tests/ObvModule.h"

namespace test {

CPluginModule& ObvModule()
{
    static CPluginModule module(OBV_MODULE_PATH);
    return module;
}

} // namespace test
