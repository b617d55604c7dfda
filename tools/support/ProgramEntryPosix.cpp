#include "tools/support/ProgramEntry.h"

#include <csignal>

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    return charthost::ProgramMain(std::vector<std::string>(argv + 1, argv + argc));
}
