#include "tools/support/ProgramEntry.h"

#include "tools/support/StandardStreams.h"
#include "tools/support/Utf8Paths.h"

// Windows has no SIGPIPE: a write to a closed pipe already fails.
int wmain(int argc, wchar_t** argv)
{
    charthost::HoldStandardDescriptors();
    return charthost::ProgramMain(charthost::Utf8Arguments(argc, argv));
}
