// The property store stand-in.  It keeps the device's limits: a value must
// fit PROPERTY_VALUE_MAX with its zero, an empty value is an unset key, and
// names follow the device's rules for legal property names.
#include <string.h>

#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/tafe.h"
#include "platform/cutils/property_host.h"

namespace {

// Names longer than this are refused; the device itself allows long names
// for all but legacy callers, this only keeps a bad file from growing keys
// without bound.
constexpr size_t kNameMax = 255;

struct property_store {
    std::mutex mu;
    std::map<std::string, std::string, std::less<>> values;
};

property_store &store() {
    static property_store *s = new property_store;
    return *s;
}

// As the device has it: letters, digits and "_-.@:", dots only between
// parts ("a.b", not ".a", "a." or "a..b").
bool legal_name(std::string_view name) {
    if (name.empty() || name.size() > kNameMax || name.front() == '.' || name.back() == '.')
        return false;
    char prev = '\0';
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.' || c == '@' ||
                        c == ':';
        if (!ok || (c == '.' && prev == '.'))
            return false;
        prev = c;
    }
    return true;
}

bool legal_value(std::string_view value) {
    return value.size() < PROPERTY_VALUE_MAX;
}

void set_locked(property_store &s, const std::string &key, const std::string &value) {
    if (value.empty())
        s.values.erase(key);
    else
        s.values[key] = value;
}

std::string_view trim(std::string_view text) {
    constexpr std::string_view kBlank = " \t\r\n\v\f";
    const size_t first = text.find_first_not_of(kBlank);
    if (first == std::string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(kBlank);
    return text.substr(first, last - first + 1);
}

} // namespace

extern "C" {

int property_get(const char *key, char *value, const char *default_value) {
    if (value == nullptr)
        return -1;
    std::string found;
    bool have = false;
    if (key != nullptr) {
        property_store &s = store();
        std::lock_guard<std::mutex> lock(s.mu);
        auto it = s.values.find(std::string_view(key));
        if (it != s.values.end()) {
            found = it->second;
            have = true;
        }
    }
    const char *src = have ? found.c_str() : default_value != nullptr ? default_value : "";
    // A default that does not fit is cut, as libcutils does.
    const size_t len = strnlen(src, PROPERTY_VALUE_MAX - 1);
    memcpy(value, src, len);
    value[len] = '\0';
    return static_cast<int>(len);
}

int property_name_legal(const char *name, size_t len) {
    return name != nullptr && legal_name(std::string_view(name, len)) ? 1 : 0;
}

int property_set(const char *key, const char *value) {
    if (key == nullptr || !legal_name(key))
        return -1;
    const std::string_view v = value != nullptr ? std::string_view(value) : std::string_view();
    if (!legal_value(v))
        return -1;
    property_store &s = store();
    std::lock_guard<std::mutex> lock(s.mu);
    set_locked(s, key, std::string(v));
    return 0;
}

int property_load_file(const char *path, int *bad_line) {
    if (bad_line != nullptr)
        *bad_line = 0;
    if (path == nullptr)
        return -1;
    std::ifstream in(path);
    if (!in)
        return -1;

    // Read whole before anything is set: a malformed file changes nothing.
    std::vector<std::pair<std::string, std::string>> assignments;
    std::string raw;
    int line_no = 0;
    while (std::getline(in, raw)) {
        line_no++;
        const std::string_view line = trim(raw);
        if (line.empty() || line.front() == '#')
            continue;
        const size_t eq = line.find('=');
        const std::string_view key =
            eq == std::string_view::npos ? std::string_view() : trim(line.substr(0, eq));
        const std::string_view value =
            eq == std::string_view::npos ? std::string_view() : trim(line.substr(eq + 1));
        if (eq == std::string_view::npos || !legal_name(key) || !legal_value(value)) {
            if (bad_line != nullptr)
                *bad_line = line_no;
            return -1;
        }
        assignments.emplace_back(key, value);
    }
    if (in.bad())
        return -1;

    property_store &s = store();
    std::lock_guard<std::mutex> lock(s.mu);
    for (const auto &[key, value] : assignments)
        set_locked(s, key, value);
    return static_cast<int>(assignments.size());
}

void property_clear_all(void) {
    property_store &s = store();
    std::lock_guard<std::mutex> lock(s.mu);
    s.values.clear();
}

} // extern "C"
