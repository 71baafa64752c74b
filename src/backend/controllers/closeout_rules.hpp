#pragma once
// The limits of a completion's close-out: a known cause, texts that fit
// their columns, a working time from 0 to 100,000 minutes, and at most 100
// parts lines, each named (at most 200 characters) with a quantity from 1
// to 1,000,000.

#include <optional>
#include <string>

#include "models/closeout_struct.hpp"

namespace controllers {

// The 400 message for the first rule the close-out breaks; nullopt when it
// keeps them all.
std::optional<std::string> CloseOutProblem(const models::CloseOut& closeOut);

}  // namespace controllers
