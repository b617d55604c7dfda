/*
 * Asks the standard library for the temporary folder and, when there is none, builds a message
 * from the setting that each system's own source supplies.
 */
#include "tools/support/FileAccess.h"

#include <system_error>

namespace charthost {

std::filesystem::path TemporaryFolder(std::string& problem)
{
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (!error && !folder.empty()) {
        return folder;
    }
    const TemporarySetting setting = TemporaryFolderSetting();
    // A null value must not reach std::string, and the message tells unset from empty.
    const std::string value = setting.value == nullptr ? std::string() : setting.value;
    problem = std::string(setting.name) +
              (setting.value == nullptr ? " is unset"
               : value.empty()          ? " is empty"
                                        : " names " + value + ", which is no folder") +
              " (" + (error ? error.message() : std::string("no folder")) + "): " + setting.advice;
    return {};
}

} // namespace charthost
