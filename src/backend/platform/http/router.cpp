/*
 * Stores routes as one segment tree per method and matches request paths against them. Add walks a
 * pattern segment by segment: it creates literal children or a node's single named child, or
 * places a catch-all when it reaches the last segment. It refuses duplicates and conflicting
 * parameter names. Matching walks the same tree depth-first, trying literal, then named, then
 * catch-all at each node, and backtracks parameters pushed for branches that fail.
 * TrailingSlashAlternative reuses the matcher on the path with its final slash toggled; the free
 * functions join and clean paths as plain text.
 */
#include "platform/http/router.hpp"

#include <cctype>

namespace platform::http {

struct Router::Node {
    // std::less<> lets find take the string_view segment without building a std::string.
    std::map<std::string, std::unique_ptr<Node>, std::less<>> literals;
    // A node has at most one named child, so patterns that reach the same node must use the same
    // parameter name there.
    std::string paramName;  // non-empty: a named-segment child exists
    std::unique_ptr<Node> param;
    // The catch-all is kept on the node before its segment, not in a child.
    std::string catchAllName;  // non-empty: a catch-all route ends here
    std::unique_ptr<RouteTarget> catchAll;
    std::unique_ptr<RouteTarget> target;  // a route ends at this node
};

struct Router::Tree {
    std::string method;
    Node root;
};

namespace {

// Splits off the first segment of rest (the text after a "/").
struct Split {
    std::string_view segment;
    std::string_view remainder;
    bool last;
};

// "a/b" gives segment "a", remainder "b", last false. "" gives an empty, last segment, which is
// how "/" and a trailing slash are represented.
Split SplitSegment(std::string_view rest) {
    auto slash = rest.find('/');
    if (slash == std::string_view::npos) return {rest, {}, true};
    return {rest.substr(0, slash), rest.substr(slash + 1), false};
}

}  // namespace

Router::Router() = default;
Router::~Router() = default;

// Linear scan by exact, case-sensitive method name.
const Router::Tree* Router::TreeFor(std::string_view method) const {
    for (const auto& t : trees_)
        if (t->method == method) return t.get();
    return nullptr;
}

Status Router::Add(std::string_view method, std::string_view pattern, RouteTarget target) {
    if (pattern.empty() || pattern.front() != '/') return Fail("path must begin with '/': " + std::string(pattern));
    Tree* tree = nullptr;
    for (auto& t : trees_)
        if (t->method == method) tree = t.get();
    if (tree == nullptr) {
        trees_.push_back(std::make_unique<Tree>());
        tree = trees_.back().get();
        tree->method = std::string(method);
    }

    Node* node = &tree->root;
    // "/" leaves rest empty, so the root route sits at the literal child "" of the root; "/a/"
    // becomes literal "a" then literal "".
    std::string_view rest = pattern.substr(1);
    while (true) {
        Split s = SplitSegment(rest);
        // A catch-all must be the last segment and have a name; a node holds only one.
        if (!s.segment.empty() && s.segment.front() == '*') {
            if (!s.last) return Fail("catch-all must end the path: " + std::string(pattern));
            if (s.segment.size() == 1) return Fail("catch-all needs a name: " + std::string(pattern));
            if (node->catchAll)
                return Fail("route already registered: " + std::string(method) + " " + std::string(pattern));
            node->catchAllName = std::string(s.segment.substr(1));
            node->catchAll = std::make_unique<RouteTarget>(std::move(target));
            return {};
        }
        Node* next = nullptr;
        if (!s.segment.empty() && s.segment.front() == ':') {
            std::string_view name = s.segment.substr(1);
            if (name.empty()) return Fail("named segment needs a name: " + std::string(pattern));
            // Adding "/users/:name/posts" after "/users/:id" fails here.
            if (node->param && node->paramName != name)
                return Fail("named segment ':" + std::string(name) + "' conflicts with ':" + node->paramName + "' in " +
                            std::string(pattern));
            if (!node->param) {
                node->param = std::make_unique<Node>();
                node->paramName = std::string(name);
            }
            next = node->param.get();
        } else {
            // Empty segments from "//" become ordinary literal children named "".
            auto it = node->literals.find(s.segment);
            if (it == node->literals.end())
                it = node->literals.emplace(std::string(s.segment), std::make_unique<Node>()).first;
            next = it->second.get();
        }
        node = next;
        if (s.last) break;
        rest = s.remainder;
    }
    // The walk may reuse existing nodes, so a duplicate shows only as a target already set at the
    // end node.
    if (node->target) return Fail("route already registered: " + std::string(method) + " " + std::string(pattern));
    node->target = std::make_unique<RouteTarget>(std::move(target));
    return {};
}

namespace {

// Depth-first match with backtracking; rest is the path after a "/".
template <class NodeT>
const RouteTarget* MatchNode(const NodeT& node, std::string_view rest, std::vector<Param>& params) {
    Split s = SplitSegment(rest);
    if (auto it = node.literals.find(s.segment); it != node.literals.end()) {
        const NodeT& child = *it->second;
        if (s.last) {
            if (child.target) return child.target.get();
        } else if (const RouteTarget* found = MatchNode(child, s.remainder, params)) {
            return found;
        }
    }
    // A named segment never matches an empty one, so "/users/" does not match "/users/:id".
    if (node.param && !s.segment.empty()) {
        params.push_back({node.paramName, std::string(s.segment)});
        if (s.last) {
            if (node.param->target) return node.param->target.get();
        } else if (const RouteTarget* found = MatchNode(*node.param, s.remainder, params)) {
            return found;
        }
        // Drops this branch's parameter when nothing below it matched, so params carry only the
        // successful path.
        params.pop_back();
    }
    if (node.catchAll) {
        std::string value = "/";
        value.append(rest);
        params.push_back({node.catchAllName, std::move(value)});
        return node.catchAll.get();
    }
    return nullptr;
}

}  // namespace

const RouteTarget* Router::Match(std::string_view method, std::string_view path, std::vector<Param>& params) const {
    const Tree* tree = TreeFor(method);
    if (tree == nullptr || path.empty() || path.front() != '/') return nullptr;
    size_t before = params.size();
    const RouteTarget* found = MatchNode(tree->root, path.substr(1), params);
    // Restores params to their length before the call, keeping any entries the caller already had.
    if (found == nullptr) params.resize(before);
    return found;
}

std::optional<std::string> Router::TrailingSlashAlternative(std::string_view method, std::string_view path) const {
    if (method == "CONNECT" || path == "/" || path.empty()) return std::nullopt;
    const Tree* tree = TreeFor(method);
    if (tree == nullptr) return std::nullopt;
    // Toggles the final slash: "/a/" becomes "/a", and "/a" becomes "/a/".
    std::string other(path);
    if (other.back() == '/')
        other.pop_back();
    else
        other.push_back('/');
    // A path not starting with '/' gives no alternative.
    if (other.empty() || other.front() != '/') return std::nullopt;
    std::vector<Param> ignored;
    if (MatchNode(tree->root, std::string_view(other).substr(1), ignored) == nullptr) return std::nullopt;
    return other;
}

// With base "/api/" and relative "users/", the result is "/api/users/"; an empty relative returns
// base unchanged.
std::string JoinPaths(std::string_view base, std::string_view relative) {
    if (relative.empty()) return std::string(base);
    std::string out(base);
    if (!out.empty() && out.back() == '/') out.pop_back();
    if (relative.front() != '/') out.push_back('/');
    out.append(relative);
    return out;
}

// "/a/./b/../../c/" becomes "/c": a, then b, are popped by the two "..", and the empty last
// segment is skipped.
std::string CleanPath(std::string_view path) {
    if (path.empty()) return ".";
    bool rooted = path.front() == '/';
    std::vector<std::string_view> parts;
    size_t pos = 0;
    // Using <= processes the text after the last slash; pos then passes the end and the loop
    // stops.
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string_view::npos) slash = path.size();
        std::string_view seg = path.substr(pos, slash - pos);
        pos = slash + 1;
        if (seg.empty() || seg == ".") continue;
        if (seg == "..") {
            // At the root, a leading ".." is dropped ("/../a" gives "/a"). In a relative path it
            // is kept ("a/../.." gives "..").
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!rooted)
                parts.push_back(seg);
            continue;
        }
        parts.push_back(seg);
    }
    std::string out = rooted ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out.push_back('/');
        out.append(parts[i]);
    }
    // A rooted path with no parts yields "/"; an unrooted one yields ".".
    return out.empty() ? "." : out;
}

// "../x" is cleaned to "../x"; the dots are then dropped, leaving "/x".
std::string SanitizeForwardedPrefix(std::string_view prefix) {
    std::string cleaned = CleanPath(prefix);
    if (cleaned == ".") return {};
    std::string out;
    for (char ch : cleaned) {
        bool keep = std::isalnum(static_cast<unsigned char>(ch)) != 0 || ch == '/' || ch == '-';
        if (!keep) continue;
        // Catches slashes made adjacent by removed characters: "/%/b" becomes "//b" and then "/b".
        if (ch == '/' && !out.empty() && out.back() == '/') continue;
        out.push_back(ch);
    }
    while (!out.empty() && out.back() == '/') out.pop_back();
    if (!out.empty() && out.front() != '/') out.insert(out.begin(), '/');
    return out;
}

}  // namespace platform::http
