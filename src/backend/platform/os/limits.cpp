/*
 * Lifts the open-file soft limit to the hard limit. A failed system call yields an error naming it
 * with errno's text, and equal limits skip setrlimit.
 */
#include "platform/os/limits.hpp"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace platform::os {

Status RaiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return Fail(std::string("getrlimit: ") + std::strerror(errno));
    if (limit.rlim_cur == limit.rlim_max) return {};
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return Fail(std::string("setrlimit: ") + std::strerror(errno));
    return {};
}

}  // namespace platform::os
