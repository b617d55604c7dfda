// A regular expression (ECMAScript grammar, as std::regex reads it),
// compiled once. The standard's regex is costly to compile into every file
// that uses it, so the tools reach it through this one type, built in one
// source. A TextPattern is a value: copies share the compiled expression,
// and matching changes nothing, so any thread may match at once.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace charthost {

class TextPattern
{
public:
    // Compiles `expression`. Throws std::invalid_argument with the
    // regex library's words when it is no regular expression.
    explicit TextPattern(const std::string& expression);

    // Whether the whole of `text` matches (std::regex_match).
    bool Matches(const std::string& text) const;
    // Whether some part of `text` matches (std::regex_search).
    bool Finds(const std::string& text) const;

private:
    struct Compiled;
    std::shared_ptr<const Compiled> compiled_;
};

} // namespace charthost
