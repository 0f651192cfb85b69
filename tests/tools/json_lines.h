// The lines of a program's output, and of its --json output as objects;
// every non-empty line of the latter must be JSON.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace nwmngr_test {

inline std::vector<std::string> text_lines(const std::string &out) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < out.size();) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos)
            end = out.size();
        lines.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

inline std::vector<nlohmann::json> json_lines(const std::string &out) {
    std::vector<nlohmann::json> objects;
    for (const std::string &line : text_lines(out))
        if (!line.empty())
            objects.push_back(nlohmann::json::parse(line));
    return objects;
}

} // namespace nwmngr_test
