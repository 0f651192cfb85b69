/*
 * Fault seams for the probe's file and socket steps.  The test binary
 * defines bind, fchmodat, fchownat, chmod, poll, recv and fcntl itself; they
 * pass through to the C library's own unless a test arms them.  This stages
 * what cannot be timed or caused from outside: a link planted between bind
 * and chmod, an older C library, a process without the right to change mode
 * and owner, a wait or a receive that fails after the command went out.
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
// The next poll, or the next recv, on the calling thread fails with err
// without reaching the C library; a peer's own thread is not affected.
void fail_next_poll(int err);
void fail_next_recv(int err);
// fcntl with command cmd (F_GETFL, F_SETFL) on the calling thread fails
// with EINVAL until reset.
void fail_fcntl(int cmd);
// Back to plain pass-through (the calling thread's failures included).
void reset();

} // namespace libc_seams
