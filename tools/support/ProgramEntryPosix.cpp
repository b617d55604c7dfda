/*
 * Readies descriptors and then SIGPIPE before ProgramMain, and copies the arguments into strings
 * as they are.
 */
#include "tools/support/ProgramEntry.h"

#include "tools/support/StandardStreams.h"

#include <csignal>

int main(int argc, char** argv)
{
    charthost::HoldStandardDescriptors();
    std::signal(SIGPIPE, SIG_IGN);
    return charthost::ProgramMain(std::vector<std::string>(argv + 1, argv + argc));
}
