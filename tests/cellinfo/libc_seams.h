/*
 * Fault seams for the probe's file steps.  The test binary defines bind,
 * fchmodat and fchownat itself; they pass through to the C library's own
 * unless a test arms them for one path.  This stages what cannot be timed
 * from outside: a link planted between bind and chmod, an older C library,
 * a process without the right to change mode and owner.
 */
#pragma once

#include <string>

namespace libc_seams {

// After the next successful bind to path, the socket file there is replaced
// by a symbolic link to target, as a rival in the shared directory might.
void plant_link_after_bind(const std::string &path, const std::string &target);
// fchmodat with AT_SYMLINK_NOFOLLOW answers EOPNOTSUPP whatever the file,
// as C libraries before the flag's emulation do.
void refuse_nofollow_fchmodat(bool on);
// fchmodat and fchownat on path, and chmod through /proc/self/fd, fail with
// EPERM.
void deny_mode_and_owner(const std::string &path);
// Back to plain pass-through.
void reset();

} // namespace libc_seams
