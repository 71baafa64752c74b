#pragma once
// Process- and thread-level set-up of the MySQL client library, and the
// shape of its errors.

#include <mysql.h>

#include "platform/result.hpp"

namespace platform::sql {

// Initialises the client library once per process and once per thread that
// calls into it (the thread part is undone when the thread ends). Every entry
// point that reaches the client library calls this first.
void EnsureClientThread();

// "Error <number> (<SQLSTATE>): <message>", as the server or the client
// library reported it.
Error ClientError(unsigned number, const char* sqlstate, const char* message);

// True for errors after which the connection can no longer be used.
bool IsConnectionLoss(unsigned number);

}  // namespace platform::sql
