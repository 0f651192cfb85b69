// The replay's log reader on any bytes, as its form is detected and as one
// form named (each input its own, by its length, so every form is tried
// across the corpus): the log read, whose items name texts it holds and
// lines it has, or one "NAME: reason" refusal; never a crash, an overflow
// or a hang.  A .zip is left out: it runs unzip.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_env.h"
#include "tools/limits.h"
#include "tools/log_form.h"
#include "tools/replay_log.h"

namespace {

void check(const std::string &path, const nwhost::ReplayLogOptions &options, size_t lines) {
    nwhost::ReplayLog log;
    std::string error;
    if (log.load(path, options, &error) != 0) {
        if (error.empty())
            abort();
        return;
    }
    if (log.items().empty() || log.bad_lines().size() > nwhost::kMaxReportedBadLines ||
        log.bad_line_count() < log.bad_lines().size() || log.form().empty())
        abort();
    for (const nwhost::ReplayItem &item : log.items()) {
        if (item.text >= log.text_count() || item.answer >= log.text_count() || item.t_us < 0 ||
            item.line == 0 || item.line > lines)
            abort();
        if (item.kind == nwhost::ReplayItem::Kind::exchange && log.exchanges_of(item.text).empty())
            abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static int fd = [] {
        nwmngr_fuzz_env_init();
        return memfd_create("fuzz.log", MFD_CLOEXEC);
    }();
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    if (text.substr(0, 4) == "PK\x03\x04")
        return 0;
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        abort();
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    size_t lines = 1;
    for (size_t i = 0; i < size; ++i)
        lines += data[i] == '\n' || (data[i] == '\r' && (i + 1 == size || data[i + 1] != '\n'));

    check(path, {}, lines);
    const auto forms = nwhost::log_forms();
    const nwhost::LogForm &form = forms[size % forms.size()];
    nwhost::ReplayLogOptions named;
    if (form.recognize != nullptr) {
        named.format = std::string(form.name);
    } else {
        named.command_pattern = "^> ?(.*)";
        named.modem_pattern = "< (.*)";
    }
    check(path, named, lines);
    return 0;
}
