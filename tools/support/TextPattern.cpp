/*
 * Matches text against a std::regex that only this source sees: the header just declares Compiled,
 * which a shared_ptr can hold, copy and release while the type is incomplete there.
 */
#include "tools/support/TextPattern.h"

#include <regex>

namespace charthost {

struct TextPattern::Compiled
{
    std::regex regex;
};

TextPattern::TextPattern(const std::string& expression)
{
    try {
        compiled_ = std::make_shared<const Compiled>(Compiled{std::regex(expression)});
    } catch (const std::regex_error& e) {
        throw std::invalid_argument(e.what());
    }
}

bool TextPattern::Matches(const std::string& text) const
{
    return std::regex_match(text, compiled_->regex);
}

bool TextPattern::Finds(const std::string& text) const
{
    return std::regex_search(text, compiled_->regex);
}

} // namespace charthost
