// The host tool's limits on what it reads, in one place so the messages and
// tools/scenarios/README.md say the same.  Each bounds the memory or the time
// an input can take; past one the input is refused with a message, never cut
// or wrapped.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <limits>

namespace nwhost {

// A scenario: a regular file or standard input of at most 1 MiB, lines of
// at most 4096 bytes, at most 20000 steps.
inline constexpr size_t kMaxScenarioBytes = 1u << 20;
inline constexpr size_t kMaxLineBytes = 4096;
inline constexpr size_t kMaxScenarioSteps = 20000;

// A replayed log: at most 256 MiB and 4 million lines of at most 16384
// bytes (a ModemManager line quotes a whole read buffer), and a modem line
// pieced together from its reads at most as long; distinct texts are kept
// once, so memory follows what the log holds, not how often it repeats it.
inline constexpr size_t kMaxReplayBytes = size_t{256} << 20;
inline constexpr size_t kMaxReplayLines = 4000000;
inline constexpr size_t kMaxReplayLineBytes = 16384;
// Codes and commands recorded from one log: a line may hold several (a
// ModemManager read), so the lines alone do not bound them.
inline constexpr size_t kMaxReplayItems = 4000000;
// A user's pattern (--command-pattern, --modem-pattern) is tried on lines
// of at most this length: without back-references a match costs at worst
// the square of the line.
inline constexpr size_t kMaxPatternLineBytes = 4096;
// Unreadable lines reported one by one; the rest are counted.
inline constexpr size_t kMaxReportedBadLines = 20;
inline constexpr double kMinReplaySpeed = 0.001;
inline constexpr double kMaxReplaySpeed = 1000000;
// --speed max: no pause at all, each code as soon as the entity takes it.
inline constexpr double kReplaySpeedMax = std::numeric_limits<double>::infinity();
// --max-gap: seconds of the log's time, at most a day.
inline constexpr double kMinReplayMaxGap = 0.001;
inline constexpr double kMaxReplayMaxGap = 86400;

// --timeout, --modem-timeout and sleep: at most 10 minutes.
inline constexpr int kMaxTimeoutMs = 600000;

// The device's socket directory, which the probe uses without a setting.
inline constexpr const char *kDeviceSocketDir = "/data/misc/wifi/sockets";

} // namespace nwhost
