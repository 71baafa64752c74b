-- One wrk scenario, described by files that bench/run writes.
--
-- BENCH_REQUESTS: a file with one request per line,
--   METHOD <TAB> PATH <TAB> TOKEN or "-" <TAB> BODY or "-"
--   each wrk thread cycles through the lines, starting at its own offset.
-- BENCH_PAIRS (instead of BENCH_REQUESTS): the take+complete cycle, one line
--   per order, ORDER <TAB> MEMBER <TAB> TOKEN: the member is an executor of
--   the order and the token is the member's. Each thread owns a share of the
--   orders; an order is taken, then completed, then taken again, and its next
--   request is only sent once the answer to the previous one has come back,
--   so that two requests of one order (and one member) never overlap.
-- BENCH_ORIGIN: when set, every request carries this Origin header.
-- BENCH_ENCODING: when set, every request carries it as Accept-Encoding.
--
-- Every answer outside 2xx is counted; done() prints one JSON line.

-- BENCH_THREADS: wrk's thread count (-t), for sharing out the orders; wrk
-- runs each thread's init() before it sets up the next thread.

local threads = {}

function setup(thread)
    thread:set("tindex", #threads)
    table.insert(threads, thread)
end

local function read_lines(path)
    local lines = {}
    for line in io.lines(path) do
        if line ~= "" then
            local fields = {}
            for field in (line .. "\t"):gmatch("([^\t]*)\t") do table.insert(fields, field) end
            table.insert(lines, fields)
        end
    end
    return lines
end

local function build(method, path, token, body)
    local headers = {}
    local origin = os.getenv("BENCH_ORIGIN")
    if origin and origin ~= "" then headers["Origin"] = origin end
    local encoding = os.getenv("BENCH_ENCODING")
    if encoding and encoding ~= "" then headers["Accept-Encoding"] = encoding end
    if method == "OPTIONS" then
        headers["Access-Control-Request-Method"] = "POST"
        headers["Access-Control-Request-Headers"] = "authorization,content-type"
    end
    if token and token ~= "-" then headers["Authorization"] = "Bearer " .. token end
    if body and body ~= "-" then
        headers["Content-Type"] = "application/json"
    else
        body = nil
    end
    return wrk.format(method, path, headers, body)
end

non2xx = 0
local fixed = {}
local next_fixed = 1

-- take+complete state: ready holds orders whose next step may be sent.
local pairs_by_order = {}
local ready = {}
local ready_head = 1
local ready_tail = 0

local take_body = '{"executors":[%s],"safety_checklist_items":["Lockout applied","Pressure released"],' ..
                  '"status":"progress"}'
local complete_body = '{"status":"completed","completed_at_display":"bench"}'

function init(args)
    local pairs_file = os.getenv("BENCH_PAIRS")
    if pairs_file and pairs_file ~= "" then
        local tcount = tonumber(os.getenv("BENCH_THREADS"))
        local i = 0
        for _, f in ipairs(read_lines(pairs_file)) do
            if i % tcount == tindex then
                local order = f[1]
                pairs_by_order[order] = {
                    take = build("POST", "/api/workorders/" .. order .. "/take", f[3], string.format(take_body, f[2])),
                    complete = build("PATCH", "/api/workorders/" .. order .. "/complete", f[3], complete_body),
                }
                ready_tail = ready_tail + 1
                ready[ready_tail] = {order, "take"}
            end
            i = i + 1
        end
        return
    end
    for _, f in ipairs(read_lines(os.getenv("BENCH_REQUESTS"))) do
        table.insert(fixed, build(f[1], f[2], f[3], f[4]))
    end
    next_fixed = (tindex % #fixed) + 1
end

function request()
    if #fixed > 0 then
        local r = fixed[next_fixed]
        next_fixed = next_fixed % #fixed + 1
        return r
    end
    local item = ready[ready_head]
    if item == nil then
        -- Every order of this thread has a request in flight: nothing may be
        -- sent without breaking the cycle. bench/run keeps the connections
        -- below the order count; should it happen, it counts as a failure.
        non2xx = non2xx + 1
        return wrk.format("GET", "/bench-starved")
    end
    ready[ready_head] = nil
    ready_head = ready_head + 1
    return pairs_by_order[item[1]][item[2]]
end

function response(status, headers, body)
    if status < 200 or status > 299 then non2xx = non2xx + 1 end
    if next(pairs_by_order) == nil or status ~= 200 then return end
    local order = body:match('"id":(%-?%d+)')
    if order == nil or pairs_by_order[order] == nil then return end
    local step = body:find("Order taken", 1, true) and "complete" or "take"
    ready_tail = ready_tail + 1
    ready[ready_tail] = {order, step}
end

function done(summary, latency, requests)
    local bad = 0
    for _, t in ipairs(threads) do bad = bad + t:get("non2xx") end
    local e = summary.errors
    io.write(string.format(
        '{"requests": %d, "seconds": %.3f, "rps": %.1f, "p50_ms": %.3f, "p99_ms": %.3f, ' ..
        '"non2xx": %d, "socket_errors": %d, "timeouts": %d}\n',
        summary.requests, summary.duration / 1e6, summary.requests / (summary.duration / 1e6),
        latency:percentile(50) / 1000, latency:percentile(99) / 1000, bad,
        e.connect + e.read + e.write, e.timeout))
end
