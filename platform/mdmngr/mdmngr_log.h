// The modem manager's log tag and Android's log priorities.
#pragma once

#include "base/tafe.h"

namespace mdmngr {

constexpr const char *kLogTag = "MDMNGR";
constexpr int kLogDebug = 3; // ANDROID_LOG_DEBUG
constexpr int kLogInfo = 4;  // ANDROID_LOG_INFO
constexpr int kLogWarn = 5;  // ANDROID_LOG_WARN
constexpr int kLogError = 6; // ANDROID_LOG_ERROR

} // namespace mdmngr
