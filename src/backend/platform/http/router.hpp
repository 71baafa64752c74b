#pragma once
// Route tables: one tree per method, matched segment by segment. A pattern
// segment is literal text, a named segment (":id", one non-empty segment) or
// a catch-all tail ("*filepath", the rest of the path, starting with "/").
// Matching is case-sensitive and works on the path as given: no cleaning of
// repeated slashes or dot segments. Literal segments win over named ones,
// named ones over catch-alls.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/context.hpp"
#include "platform/result.hpp"

namespace platform::http {

struct RouteTarget {
    HandlersChain chain;
    bool onWorkers = false;
    std::string pattern;  // the full path as registered ("/api/workorders/:id")
};

class Router {
  public:
    Router();
    ~Router();
    Router(const Router&) = delete;
    Router& operator=(const Router&) = delete;

    // Fails when the pattern is malformed or the route is already taken.
    Status Add(std::string_view method, std::string_view pattern, RouteTarget target);

    // The route for method and path, with its parameters appended to params;
    // null when none matches (params are then left as they were).
    const RouteTarget* Match(std::string_view method, std::string_view path, std::vector<Param>& params) const;

    // When path has no route but the same path with a trailing slash added or
    // removed has one for this method, that other path. Never for "/" or
    // CONNECT.
    std::optional<std::string> TrailingSlashAlternative(std::string_view method, std::string_view path) const;

  private:
    struct Node;
    struct Tree;
    const Tree* TreeFor(std::string_view method) const;

    std::vector<std::unique_ptr<Tree>> trees_;
};

// Joins a group's base path and a route's relative path, keeping a trailing
// slash of the relative path.
std::string JoinPaths(std::string_view base, std::string_view relative);

// The X-Forwarded-Prefix value made safe to put in front of a redirect
// target: cleaned as a path, only letters, digits, "/" and "-" kept, repeated
// slashes collapsed, no trailing slash. Empty when nothing is left.
std::string SanitizeForwardedPrefix(std::string_view prefix);

// Lexical path cleaning: repeated slashes collapsed, "." and ".." segments
// resolved, no trailing slash (except the root). An empty path gives ".".
std::string CleanPath(std::string_view path);

}  // namespace platform::http
