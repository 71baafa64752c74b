#pragma once
// Process resource limits.

#include "platform/result.hpp"

namespace platform::os {

// Raises the soft limit on open files to the hard limit, so the server can
// hold thousands of connections at once.
Status RaiseOpenFileLimit();

}  // namespace platform::os
