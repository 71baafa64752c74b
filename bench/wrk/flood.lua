-- A flood, as fast as the connections allow. BENCH_FLOOD_KIND "logins"
-- (password guessing): wrong-password logins for the seeded members,
-- BENCH_FLOOD_NAMES the names, separated by spaces (each connection cycles
-- through them from its own offset); "scrapes": GET /metrics.
--
-- done() prints one JSON line: the requests and the answers by status.

local threads = {}

function setup(thread)
    thread:set("tindex", #threads)
    table.insert(threads, thread)
end

local bodies = {}
local next_body = 1
counts = {}

function init(args)
    if os.getenv("BENCH_FLOOD_KIND") == "scrapes" then
        table.insert(bodies, wrk.format("GET", "/metrics"))
        return
    end
    for name in os.getenv("BENCH_FLOOD_NAMES"):gmatch("%S+") do
        table.insert(bodies, wrk.format("POST", "/api/login", {["Content-Type"] = "application/json"},
            string.format('{"name":"%s","password":"wrong-guess"}', name)))
    end
    next_body = (tindex % #bodies) + 1
end

function request()
    local r = bodies[next_body]
    next_body = next_body % #bodies + 1
    return r
end

function response(status, headers, body)
    counts[status] = (counts[status] or 0) + 1
end

function done(summary, latency, requests)
    local by_status = {}
    for _, t in ipairs(threads) do
        for status, n in pairs(t:get("counts")) do by_status[status] = (by_status[status] or 0) + n end
    end
    local parts = {}
    for status, n in pairs(by_status) do table.insert(parts, string.format('"%d":%d', status, n)) end
    table.sort(parts)
    io.write(string.format('{"requests":%d,"seconds":%.3f,"by_status":{%s},"socket_errors":%d}\n',
        summary.requests, summary.duration / 1e6, table.concat(parts, ","),
        summary.errors.connect + summary.errors.read + summary.errors.write + summary.errors.timeout))
end
