// The property store stand-in.  It keeps the device's limits: a value must
// fit PROPERTY_VALUE_MAX with its zero, an empty value is an unset key, and
// names follow the device's rules for legal property names.
#include <errno.h>
#include <string.h>

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/tafe.h"
#include "platform/cutils/bounded_file.h"
#include "platform/cutils/line_ends.h"
#include "platform/cutils/property_host.h"

namespace {

#define PROPERTY_STR2(x) #x
#define PROPERTY_STR(x) PROPERTY_STR2(x)

// Names longer than this are refused; the device itself allows long names
// for all but legacy callers, this only keeps a bad file from growing keys
// without bound.
constexpr size_t kNameMax = 255;

// A lookup by the caller's text needs no std::string of it.
struct name_hash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};

struct property_store {
    std::mutex mu;
    std::unordered_map<std::string, std::string, name_hash, std::equal_to<>> values;
};

// Never destroyed: the entity's tasks may still read properties while the
// process runs its static destructors.
union store_storage {
    property_store store;
    store_storage() : store() {}
    ~store_storage() {}
};
store_storage storage;

property_store &store() {
    return storage.store;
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

// The whole file, read only when it is a regular file within the size limit:
// a device, a FIFO or a huge file would otherwise block or fill memory.
// Null on success, else why not.
const char *read_bounded(const char *path, std::string *out) {
    cutils::BoundedFile file;
    if (file.open(path, PROPERTY_FILE_SIZE_MAX) == 0) {
        char buf[16384];
        for (ssize_t n; (n = file.read(buf, sizeof buf)) > 0;)
            out->append(buf, static_cast<size_t>(n));
    }
    switch (file.refusal()) {
    case cutils::FileRefusal::none:
        return nullptr;
    case cutils::FileRefusal::system:
        return strerror(file.error());
    case cutils::FileRefusal::not_regular:
        return "not a regular file";
    case cutils::FileRefusal::too_large:
        break;
    }
    return "larger than " PROPERTY_STR(PROPERTY_FILE_SIZE_MAX) " bytes";
}

// The value or the default, cut to what the caller's buffer holds (a
// default that does not fit is cut, as libcutils does).
int copy_out(char *value, const char *src, size_t len) {
    if (len > PROPERTY_VALUE_MAX - 1)
        len = PROPERTY_VALUE_MAX - 1;
    memcpy(value, src, len);
    value[len] = '\0';
    return static_cast<int>(len);
}

} // namespace

extern "C" {

int property_get(const char *key, char *value, const char *default_value) {
    if (value == nullptr)
        return -1;
    if (key != nullptr) {
        const std::string_view name(key);
        property_store &s = store();
        std::lock_guard<std::mutex> lock(s.mu);
        auto it = s.values.find(name);
        if (it != s.values.end())
            return copy_out(value, it->second.data(), it->second.size());
    }
    const char *src = default_value != nullptr ? default_value : "";
    return copy_out(value, src, strnlen(src, PROPERTY_VALUE_MAX - 1));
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
    return property_load_file_report(path, bad_line, nullptr);
}

int property_load_file_report(const char *path, int *bad_line, const char **reason) {
    if (bad_line != nullptr)
        *bad_line = 0;
    auto refuse = [reason](const char *why) {
        if (reason != nullptr)
            *reason = why;
        return -1;
    };
    if (path == nullptr)
        return refuse(strerror(EINVAL));
    std::string text;
    if (const char *why = read_bounded(path, &text))
        return refuse(why);

    // Read whole before anything is set: a malformed file changes nothing.
    std::vector<std::pair<std::string, std::string>> assignments;
    int line_no = 0;
    for (size_t pos = 0; pos < text.size();) {
        size_t end = cutils::find_line_end(text, pos);
        const std::string_view raw = std::string_view(text).substr(pos, end - pos);
        pos = end == std::string::npos ? text.size() : cutils::after_line_end(text, end);
        line_no++;
        auto bad = [&](const char *why) {
            if (bad_line != nullptr)
                *bad_line = line_no;
            return refuse(why);
        };
        if (raw.size() > PROPERTY_FILE_LINE_MAX)
            return bad("line longer than " PROPERTY_STR(PROPERTY_FILE_LINE_MAX) " bytes");
        const std::string_view line = trim(raw);
        if (line.empty() || line.front() == '#')
            continue;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            return bad("malformed property line (no '=')");
        const std::string_view key = trim(line.substr(0, eq));
        const std::string_view value = trim(line.substr(eq + 1));
        if (!legal_name(key))
            return bad("malformed property line (illegal name)");
        if (!legal_value(value))
            return bad("malformed property line (value longer than 91 characters)");
        if (assignments.size() >= PROPERTY_FILE_ASSIGNMENTS_MAX)
            return bad("more than " PROPERTY_STR(PROPERTY_FILE_ASSIGNMENTS_MAX) " properties");
        assignments.emplace_back(key, value);
    }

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
