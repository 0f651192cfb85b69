// Fault seams for the probe's file and socket steps.  The test binary
// defines bind, connect, fchmodat, fchownat, chmod, poll, recv, recvfrom and
// fcntl itself; they pass through to the C library's own unless a test arms
// them.  This stages what cannot be timed or caused from outside: a rival
// acting on the client's name just before or just after the probe's bind or
// just before its connect, a process
// without the right to change mode and owner, a wait or a receive that fails
// after the command went out.
#pragma once

#include <functional>
#include <string>

namespace libc_seams {

// Runs action once, right before the next bind to path, or right after the
// next successful one: what a rival in the shared directory might do there.
void before_bind(const std::string &path, std::function<void()> action);
void after_bind(const std::string &path, std::function<void()> action);
// Runs action once, right before the next connect to path (the server's).
void before_connect(const std::string &path, std::function<void()> action);
// fchmodat and fchownat on path, and the descriptor routes to a file (chmod
// through /proc/.../fd, an empty path with AT_EMPTY_PATH), fail with EPERM.
void deny_mode_and_owner(const std::string &path);
// The next poll, the next receive that may wait (recv or recvfrom without
// MSG_DONTWAIT), or the next one that may not (with it), on the calling
// thread fails with err without reaching the C library; a peer's own thread
// is not affected.
void fail_next_poll(int err);
void fail_next_recv(int err);
void fail_next_nowait_recv(int err);
// Runs action on the calling thread before each receive that may not wait,
// until it is given an empty one: a sender that always has one more
// datagram on its way, however fast the queue is emptied.
void before_each_nowait_recv(std::function<void()> action);
// fcntl with command cmd (F_GETFL, F_SETFL) on the calling thread fails
// with EINVAL until reset.
void fail_fcntl(int cmd);
// Back to plain pass-through (the calling thread's failures included).
void reset();

} // namespace libc_seams
