#include "platform/http/server.hpp"

#include <strings.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <cctype>
#include <charconv>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/http/request_parser.hpp"
#include "platform/http/wire.hpp"
#include "platform/log/log.hpp"
#include "platform/workers/worker_pool.hpp"

namespace platform::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using workers::WorkerPool;

// How long a closing connection keeps reading what the client still sends,
// so the client sees the answer instead of a reset.
constexpr auto kLingerTime = std::chrono::seconds(2);

// How long a graceful stop leaves keep-alive connections that wait for their
// next request open. A balancer may have just picked one to send a request
// on; closing it under that request would lose it (a POST is not resent).
// Within the grace such a request is answered, marked to close.
constexpr auto kIdleGrace = std::chrono::seconds(1);

// Operating system messages in the lower-case form used in error texts.
std::string LowerFirst(std::string text) {
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

std::string EndpointText(const tcp::endpoint& ep) {
    auto addr = ep.address();
    if (addr.is_v6() && addr.to_v6().is_v4_mapped())
        addr = asio::ip::make_address_v4(asio::ip::v4_mapped, addr.to_v6());
    std::string host = addr.to_string();
    if (addr.is_v6()) host = "[" + host + "]";
    return host + ":" + std::to_string(ep.port());
}

bool IsBrokenConnection(const beast::error_code& ec) {
    return ec == asio::error::broken_pipe || ec == asio::error::connection_reset;
}

// Accept failures that pass: out of descriptors or memory, or a client that
// gave up before it was accepted.
bool IsTemporaryAcceptError(const beast::error_code& ec) {
    if (ec.category() != asio::error::get_system_category()) return false;
    switch (ec.value()) {
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
        case ECONNABORTED:
        case EPROTO:
        case EINTR:
        case EAGAIN:
        case EPERM:
            return true;
        default:
            return false;
    }
}

class Session;

// The open connections, so a graceful stop can close the idle ones and wait
// for the others to finish their answers.
class Connections {
  public:
    void Add(const std::shared_ptr<Session>& session) {
        std::lock_guard lock(mutex_);
        live_.emplace(session.get(), session);
    }
    void Remove(Session* session) {
        std::lock_guard lock(mutex_);
        live_.erase(session);
        if (live_.empty()) empty_.notify_all();
    }
    size_t Count() {
        std::lock_guard lock(mutex_);
        return live_.size();
    }
    std::vector<std::shared_ptr<Session>> Snapshot() {
        std::vector<std::shared_ptr<Session>> out;
        std::lock_guard lock(mutex_);
        for (auto& [raw, weak] : live_)
            if (auto session = weak.lock()) out.push_back(std::move(session));
        return out;
    }
    // True when every connection has closed before the deadline.
    bool WaitUntilEmpty(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        return empty_.wait_until(lock, deadline, [this] { return live_.empty(); });
    }
    void StartDraining() { draining_.store(true); }
    bool Draining() const { return draining_.load(std::memory_order_relaxed); }
    // Once the idle grace of a graceful stop is over, a connection that
    // finishes an answer closes instead of waiting for another request.
    void EndIdleGrace() { idleGraceOver_.store(true); }
    bool IdleGraceOver() const { return idleGraceOver_.load(); }

  private:
    std::mutex mutex_;
    std::condition_variable empty_;
    std::unordered_map<Session*, std::weak_ptr<Session>> live_;
    std::atomic<bool> draining_{false};
    std::atomic<bool> idleGraceOver_{false};
};

// What the connections count for the metrics.
struct Counters {
    std::atomic<uint64_t> headerTimeouts{0};
    std::atomic<uint64_t> bodyTimeouts{0};
    std::atomic<uint64_t> writeTimeouts{0};
    std::atomic<size_t> unsentAnswerBytes{0};
};

struct Shared {
    const Dispatcher& engine;
    WorkerPool& workers;
    Connections& connections;
    Counters& counters;
    const ServerLimits& limits;
    const TrustedProxies& proxies;
};

// Which deadline runs: reading a header, reading a body, or writing.
enum class Phase { Header, Body, Write };

// What follows once the bytes being written are all out.
enum class AfterSend { Answer, Continue };

class Session : public std::enable_shared_from_this<Session> {
  public:
    Session(tcp::socket socket, Shared shared)
        : socket_(std::move(socket)), shared_(shared), deadline_(socket_.get_executor()) {}
    ~Session() {
        if (auto& stream = ctx_.Resp().stream) stream->Detach();
        HoldUnsent(0);
        shared_.connections.Remove(this);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    asio::any_io_executor Executor() { return socket_.get_executor(); }

    // Runs on the connection's own loop during a graceful stop: a connection
    // waiting for its next request is closed; any other one closes after its
    // current answer.
    void StopIfIdle() {
        std::lock_guard lock(readMutex_);
        if (!awaitingRequest_) return;
        beast::error_code ignored;
        socket_.cancel(ignored);
    }

    // Runs on the connection's own loop when a graceful stop begins: a
    // stream ends at once (what it holds is still sent); its client
    // reconnects to another instance.
    void EndStream() {
        if (stream_) stream_->End();
    }

    // Called once the loops have stopped: nothing may wake this connection
    // any more.
    void DetachStream() {
        if (stream_) stream_->Detach();
    }

    void Start() {
        beast::error_code ec;
        auto peer = socket_.remote_endpoint(ec);
        if (ec) return;
        auto addr = peer.address();
        if (addr.is_v6() && addr.to_v6().is_v4_mapped())
            addr = asio::ip::make_address_v4(asio::ip::v4_mapped, addr.to_v6());
        peerAddr_ = addr.to_string();
        peerIsTrustedProxy_ = shared_.proxies.Contains(peerAddr_);
        auto local = socket_.local_endpoint(ec);
        connectionText_ = (ec ? std::string("?") : EndpointText(local)) + "->" + EndpointText(peer);
        // Synchronous sends must never wait: what the socket cannot take goes
        // to an asynchronous write.
        socket_.non_blocking(true, ec);
        if (ec) return;
        ReadNext();
    }

  private:
    // May run on a worker (after it sent the answer) while a graceful stop
    // begins on the loop: the mutex makes the stop either see this read or
    // be seen by it.
    void ReadNext() {
        ctx_.Recycle();
        parser_.emplace(ctx_.MutableReq(), &shared_.engine);
        {
            std::lock_guard lock(readMutex_);
            // An answer written just before a graceful stop began carried no
            // "Connection: close", so its client may still send on this
            // connection: until the idle grace is over it is served as idle.
            if (!shared_.connections.IdleGraceOver()) {
                awaitingRequest_ = buffer_.size() == 0;
                if (!awaitingRequest_) return ReadHeader();
                // An idle keep-alive connection may wait as long as it likes;
                // the header clock starts with the request's first byte.
                socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](beast::error_code ec) {
                    if (ec) return self->Drop();
                    self->ReadHeader();
                });
                return;
            }
        }
        Linger();
    }

    void ReadHeader() {
        Arm(shared_.limits.headerTimeout, Phase::Header);
        bhttp::async_read_header(socket_, buffer_, *parser_,
                                 [self = shared_from_this()](beast::error_code ec, size_t) { self->OnHeader(ec); });
    }

    // Closes the connection when the deadline passes first. The generation
    // tells a handler that fired late (after Disarm) to leave the socket
    // alone: by then a worker may own the session.
    void Arm(std::chrono::milliseconds limit, Phase phase) {
        unsigned generation = ++deadlineGeneration_;
        deadline_.expires_after(limit);
        deadline_.async_wait([self = shared_from_this(), generation, phase](beast::error_code ec) {
            if (ec || generation != self->deadlineGeneration_) return;
            self->TimedOut(phase);
        });
    }

    void TimedOut(Phase phase) {
        Counters& counters = shared_.counters;
        switch (phase) {
            case Phase::Header:
                ++counters.headerTimeouts;
                break;
            case Phase::Body:
                ++counters.bodyTimeouts;
                break;
            case Phase::Write:
                ++counters.writeTimeouts;
                writeTimedOut_ = true;
                break;
        }
        // A pending write then ends with an error, which releases the answer.
        Drop();
    }

    void Disarm() {
        ++deadlineGeneration_;
        deadline_.cancel();
    }

    void OnHeader(beast::error_code ec) {
        awaitingRequest_ = false;
        if (ec) return OnReadError(ec);
        if (parser_->is_done()) return OnRequest();
        if (parser_->ExpectsContinue()) {
            static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            unsent_ = {asio::buffer(kContinue.data(), kContinue.size()), asio::const_buffer()};
            return SendRest(AfterSend::Continue, false);
        }
        ReadBody();
    }

    // Reads the body piece by piece, so the stall deadline restarts with
    // every piece that arrives.
    void ReadBody() {
        Arm(shared_.limits.bodyTimeout, Phase::Body);
        bhttp::async_read_some(socket_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec) return self->OnReadError(ec);
            if (self->parser_->is_done()) return self->OnRequest();
            self->ReadBody();
        });
    }

    void OnReadError(beast::error_code ec) {
        Disarm();
        const Refusal* refusal = parser_->OwnRefusal();
        if (refusal == nullptr) {
            if (ec == bhttp::error::header_limit)
                refusal = &refusals::kHeadersTooLarge;
            else if (ec == bhttp::error::body_limit)
                refusal = &parser_->TooLarge();
            else if (ec.category() == bhttp::make_error_code(bhttp::error::bad_target).category() &&
                     ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message)
                refusal = &refusals::kMalformed;
        }
        if (refusal == nullptr) return Drop();
        const auto* unparsed = static_cast<const char*>(buffer_.data().data());
        SalvageRequestLine(ctx_.MutableReq(), std::string_view(unparsed, buffer_.size()));
        Refuse(*refusal);
    }

    void OnRequest() {
        Disarm();
        Request& req = ctx_.MutableReq();
        req.remoteAddr = peerAddr_;
        req.peerIsTrustedProxy = peerIsTrustedProxy_;
        keepAlive_ = parser_->keep_alive();
        if (req.method == "OPTIONS" && req.target == "*") {
            ctx_.StatusOnly(200);
            return Respond();
        }
        if (!ParseTarget(req)) {
            SalvageRequestLine(req, {});
            return Refuse(refusals::kBadTarget);
        }

        dispatch_ = shared_.engine.Route(ctx_);
        if (dispatch_.chain == nullptr) return Respond();
        if (!dispatch_.onWorkers) {
            shared_.engine.RunChain(ctx_, dispatch_);
            return Respond();
        }
        // The worker answers too: no operation is pending on the socket while
        // the chain runs, so the session is the worker's until it starts the
        // next read, and handing the answer back would cost a wake-up.
        bool queued = shared_.workers.Post([self = shared_from_this()] {
            self->shared_.engine.RunChain(self->ctx_, self->dispatch_);
            self->Respond();
        });
        if (!queued) {
            ctx_.SetHeader("Retry-After", "1");
            Refuse(refusals::kBusy, dispatch_.pattern);
        }
    }

    // Answers a request that no handler may see, through the engine's
    // global chain (so it is logged, counted and readable cross-origin),
    // then closes.
    void Refuse(const Refusal& refusal, std::string_view pattern = {}) {
        Request& req = ctx_.MutableReq();
        req.remoteAddr = peerAddr_;
        req.peerIsTrustedProxy = peerIsTrustedProxy_;
        shared_.engine.Refuse(ctx_, refusal, pattern);
        Respond();
    }

    // Sends what the socket takes at once (usually the whole answer) and
    // leaves only a remainder to asynchronous writes.
    void Respond() {
        bool close = !keepAlive_ || ctx_.Resp().close || shared_.connections.Draining();
        std::string_view body = SerializeHead(ctx_, close, out_);
        unsent_ = {asio::buffer(out_), asio::buffer(body.data(), body.size())};
        beast::error_code ec;
        size_t sent = socket_.write_some(unsent_, ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again) {
            ec.clear();
            sent = 0;
        }
        if (ec) return OnWritten(ec, close);
        Consume(sent);
        if (Unsent() == 0) return OnWritten(ec, close);
        HoldUnsent(out_.size() + body.size());
        SendRest(AfterSend::Answer, close);
    }

    // Writes what unsent_ holds piece by piece, so the deadline restarts
    // with every byte the client takes: a slow reader is served, one that
    // takes nothing for the write time-out is closed.
    void SendRest(AfterSend next, bool close) {
        Arm(shared_.limits.writeTimeout, Phase::Write);
        socket_.async_write_some(unsent_, [self = shared_from_this(), next, close](beast::error_code ec, size_t n) {
            self->OnSent(ec, n, next, close);
        });
    }

    void OnSent(beast::error_code ec, size_t sent, AfterSend next, bool close) {
        if (!ec) {
            Consume(sent);
            if (Unsent() > 0) return SendRest(next, close);
        }
        Disarm();
        HoldUnsent(0);
        if (next == AfterSend::Continue) {
            if (ec) return Drop();
            return ReadBody();
        }
        OnWritten(ec, close);
    }

    void Consume(size_t sent) {
        for (auto& piece : unsent_) {
            size_t taken = std::min(sent, piece.size());
            piece += taken;
            sent -= taken;
        }
    }

    size_t Unsent() const { return unsent_[0].size() + unsent_[1].size(); }

    // Counts the answer held for this client in the server's total.
    void HoldUnsent(size_t bytes) {
        if (bytes >= heldBytes_)
            shared_.counters.unsentAnswerBytes += bytes - heldBytes_;
        else
            shared_.counters.unsentAnswerBytes -= heldBytes_ - bytes;
        heldBytes_ = bytes;
    }

    void OnWritten(beast::error_code ec, bool close) {
        if (ec) {
            std::string reason = writeTimedOut_           ? std::string("i/o timeout")
                                 : IsBrokenConnection(ec) ? LowerFirst(ec.message())
                                                          : ec.message();
            ctx_.SetWriteError("write tcp " + connectionText_ + ": " + reason);
        }
        if (!ec && ctx_.Resp().stream) {
            // The head is out; the body follows on the connection's loop.
            asio::post(Executor(), [self = shared_from_this()] { self->StartStreaming(); });
            return;
        }
        ctx_.RunAfterWrite();
        if (ec) return Drop();
        if (close) return Linger();
        ReadNext();
    }

    // From here on the connection carries the stream's body until the stream
    // ends, the client leaves or the server stops. Runs on the loop, as does
    // everything else the stream does to the socket.
    void StartStreaming() {
        stream_ = ctx_.Resp().stream;
        std::weak_ptr<Session> weak = shared_from_this();
        stream_->Attach([weak, executor = Executor()] {
            asio::post(executor, [weak] {
                if (auto self = weak.lock()) self->PumpStream();
            });
        });
        if (shared_.connections.Draining()) stream_->End();
        WatchPeer();
    }

    void PumpStream() {
        if (streamWriting_ || streamDone_) return;
        bool ended = stream_->Take(streamOut_);
        if (streamOut_.empty()) {
            if (ended) FinishStream(false);
            return;
        }
        streamWriting_ = true;
        HoldUnsent(streamOut_.size());
        Arm(shared_.limits.writeTimeout, Phase::Write);
        asio::async_write(socket_, asio::buffer(streamOut_), [self = shared_from_this()](beast::error_code ec, size_t) {
            self->streamWriting_ = false;
            self->Disarm();
            self->HoldUnsent(0);
            if (ec) {
                self->ctx_.SetWriteError(
                    "write tcp " + self->connectionText_ + ": " +
                    (self->writeTimedOut_ ? std::string("i/o timeout") : LowerFirst(ec.message())));
                return self->FinishStream(true);
            }
            self->PumpStream();
        });
    }

    // A streaming client sends nothing more; a read that ends tells that it
    // has gone (or, after the stream ended, that it has closed too).
    void WatchPeer() {
        drainBuffer_.resize(4096);
        socket_.async_read_some(asio::buffer(drainBuffer_), [self = shared_from_this()](beast::error_code ec, size_t) {
            if (!ec) return self->WatchPeer();
            if (self->timer_) self->timer_->cancel();
            self->FinishStream(true);
            self->Drop();
        });
    }

    // peerGone: the connection cannot carry anything more.
    void FinishStream(bool peerGone) {
        if (streamDone_) return;
        streamDone_ = true;
        stream_->Detach();
        ctx_.RunAfterWrite();
        if (peerGone) return Drop();
        // The read that WatchPeer keeps pending drains what the client sends.
        HalfClose();
    }

    // Half-closes and reads until the client closes too (or time runs out),
    // so unread request bytes do not turn the close into a reset that could
    // destroy the answer in flight.
    void Linger() {
        HalfClose();
        Drain();
    }

    // Ends the sending side, and the connection once the linger time is over.
    void HalfClose() {
        beast::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        timer_.emplace(socket_.get_executor());
        timer_->expires_after(kLingerTime);
        timer_->async_wait([self = shared_from_this()](beast::error_code ec) {
            if (!ec) self->Drop();
        });
    }

    void Drain() {
        drainBuffer_.resize(4096);
        socket_.async_read_some(asio::buffer(drainBuffer_), [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec) {
                if (self->timer_) self->timer_->cancel();
                return self->Drop();
            }
            self->Drain();
        });
    }

    void Drop() {
        Disarm();
        std::lock_guard lock(readMutex_);
        beast::error_code ignored;
        socket_.close(ignored);
    }

  public:
    // Ends the connection now, whatever it is doing (a graceful stop whose
    // deadline passed). Shuts the socket down rather than closing it, so a
    // worker still holding the session meets an error instead of a reused
    // descriptor.
    void Abort() {
        std::lock_guard lock(readMutex_);
        beast::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
    }

  private:
    tcp::socket socket_;
    Shared shared_;
    // Holds only what is not parsed yet (bodies are moved out as they
    // arrive), so a header's worth is enough; a chunk line or trailer
    // that does not fit is refused.
    beast::flat_buffer buffer_{kHeaderLimit};
    asio::steady_timer deadline_;
    std::atomic<unsigned> deadlineGeneration_{0};
    std::optional<RequestParser> parser_;
    Context ctx_;
    Dispatch dispatch_;
    std::string out_;
    // What is left to write of out_ and the body, or of "100 Continue".
    std::array<asio::const_buffer, 2> unsent_;
    // This connection's share of Counters::unsentAnswerBytes.
    size_t heldBytes_ = 0;
    bool writeTimedOut_ = false;
    std::string peerAddr_;
    std::string connectionText_;
    bool peerIsTrustedProxy_ = false;
    bool keepAlive_ = true;
    std::optional<asio::steady_timer> timer_;
    std::vector<char> drainBuffer_;
    // Orders the start of each read, and the close, against a graceful stop
    // running on another thread.
    std::mutex readMutex_;
    // Waiting for a request of which no byte has arrived yet.
    bool awaitingRequest_ = false;
    // The body being streamed, once the head is out; used on the loop only.
    std::shared_ptr<StreamBody> stream_;
    std::string streamOut_;
    bool streamWriting_ = false;
    bool streamDone_ = false;
};

// "host:port" or ":port"; the host may be bracketed IPv6.
struct ListenAddress {
    std::string host;
    unsigned short port = 0;
};

std::optional<ListenAddress> SplitAddress(std::string_view addr) {
    auto colon = addr.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    ListenAddress out;
    std::string_view host = addr.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    out.host = std::string(host);
    std::string_view port = addr.substr(colon + 1);
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), out.port);
    if (ec != std::errc() || end != port.data() + port.size()) return std::nullopt;
    return out;
}

}  // namespace

// One event loop per I/O thread, each run by that thread alone: a
// connection stays on the loop that accepted it, so its handlers never wake
// another I/O thread and need no strand.
struct EventLoop {
    asio::io_context ioc{1};
    // Keeps run() going while the loop has no connection yet.
    asio::executor_work_guard<asio::io_context::executor_type> keepRunning{ioc.get_executor()};
};

std::vector<std::unique_ptr<EventLoop>> MakeLoops() {
    std::vector<std::unique_ptr<EventLoop>> loops;
    unsigned count = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < count; ++i) loops.push_back(std::make_unique<EventLoop>());
    return loops;
}

struct Server::Impl {
    Impl(const Dispatcher& d, const ServerLimits& l, const TrustedProxies& p)
        : engine(d),
          limits(l),
          proxies(p),
          loops(MakeLoops()),
          acceptLoop(loops.front()->ioc.get_executor()),
          acceptor(acceptLoop),
          retryTimer(acceptLoop),
          workers(l.workerThreads, l.workerQueue) {}

    Status Listen(std::string_view addr) {
        address = std::string(addr);
        auto parsed = SplitAddress(addr);
        if (!parsed) return Fail("listen tcp " + address + ": address " + address + ": missing port in address");
        beast::error_code ec;
        tcp::endpoint endpoint;
        bool dualStack = parsed->host.empty();
        if (dualStack) {
            endpoint = tcp::endpoint(tcp::v6(), parsed->port);
        } else {
            auto ip = asio::ip::make_address(parsed->host, ec);
            if (ec) return Fail("listen tcp " + address + ": lookup " + parsed->host + ": no such host");
            endpoint = tcp::endpoint(ip, parsed->port);
        }
        acceptor.open(endpoint.protocol(), ec);
        if (ec && dualStack) {
            // No IPv6 on this machine: every IPv4 interface instead.
            endpoint = tcp::endpoint(tcp::v4(), parsed->port);
            dualStack = false;
            ec.clear();
            acceptor.open(endpoint.protocol(), ec);
        }
        if (ec) return ListenFailure("socket", ec);
        acceptor.set_option(asio::socket_base::reuse_address(true), ec);
        if (dualStack) acceptor.set_option(asio::ip::v6_only(false), ec);
        acceptor.bind(endpoint, ec);
        if (ec) return ListenFailure("bind", ec);
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) return ListenFailure("listen", ec);
        return {};
    }

    Status ListenFailure(std::string_view step, const beast::error_code& ec) {
        beast::error_code ignored;
        acceptor.close(ignored);
        return Fail("listen tcp " + address + ": " + std::string(step) + ": " + LowerFirst(ec.message()));
    }

    void Accept() {
        // New connections go to the loops in turn.
        auto& loop = loops[nextLoop]->ioc;
        nextLoop = (nextLoop + 1) % loops.size();
        acceptor.async_accept(loop, [this](beast::error_code ec, tcp::socket socket) {
            if (connections.Draining()) return;
            if (!ec) {
                retryDelay = std::chrono::milliseconds(0);
                beast::error_code ignored;
                socket.set_option(tcp::no_delay(true), ignored);
                auto session = std::make_shared<Session>(
                    std::move(socket), Shared{engine, workers, connections, counters, limits, proxies});
                connections.Add(session);
                session->Start();
                return Accept();
            }
            if (acceptor.is_open() && IsTemporaryAcceptError(ec)) return RetryAccept(ec);
            Stop(ec == asio::error::operation_aborted ? std::string("use of closed network connection")
                                                      : LowerFirst(ec.message()));
        });
    }

    // Backs off (5 ms doubling to 1 s) so a shortage of descriptors does not
    // become a busy loop.
    void RetryAccept(const beast::error_code& ec) {
        retryDelay = retryDelay.count() == 0 ? std::chrono::milliseconds(5) : std::min(retryDelay * 2, kMaxRetryDelay);
        log::Printf("http: Accept error: {}; retrying in {}ms", LowerFirst(ec.message()), retryDelay.count());
        retryTimer.expires_after(retryDelay);
        retryTimer.async_wait([this](beast::error_code) { Accept(); });
    }

    void Stop(std::string reason) {
        failure = "accept tcp " + address + ": " + reason;
        beast::error_code ignored;
        acceptor.close(ignored);
        StopLoops();
    }

    void StopLoops() {
        for (auto& loop : loops) {
            loop->keepRunning.reset();
            loop->ioc.stop();
        }
    }

    void Shutdown(std::chrono::milliseconds grace) {
        auto deadline = std::chrono::steady_clock::now() + grace;
        connections.StartDraining();
        asio::post(acceptLoop, [this] {
            beast::error_code ignored;
            acceptor.cancel(ignored);
            acceptor.close(ignored);
            // Streams never finish by themselves: they end now. One that
            // starts after this sees the drain and ends at once.
            for (auto& session : connections.Snapshot())
                asio::post(session->Executor(), [session] { session->EndStream(); });
        });
        auto idleDeadline = std::min(deadline, std::chrono::steady_clock::now() + kIdleGrace);
        if (!connections.WaitUntilEmpty(idleDeadline)) {
            connections.EndIdleGrace();
            // Sessions are made on the accept loop: posted there after the
            // listener closed, the snapshot holds every session there will be.
            asio::post(acceptLoop, [this] {
                for (auto& session : connections.Snapshot())
                    asio::post(session->Executor(), [session] { session->StopIfIdle(); });
            });
            if (!connections.WaitUntilEmpty(deadline)) {
                auto left = connections.Snapshot();
                log::Printf("shutdown: {} connections still open after {}s; closing them", left.size(),
                            std::chrono::duration_cast<std::chrono::seconds>(grace).count());
                for (auto& session : left) session->Abort();
            }
        }
        stopped = true;
        StopLoops();
    }

    // Serves until the listener fails or Close or Shutdown ends it; returns why.
    Status Serve() {
        asio::post(acceptLoop, [this] { Accept(); });
        std::vector<std::thread> threads;
        for (size_t i = 1; i < loops.size(); ++i) threads.emplace_back([loop = loops[i].get()] { loop->ioc.run(); });
        loops.front()->ioc.run();
        for (auto& t : threads) t.join();
        for (auto& session : connections.Snapshot()) session->DetachStream();
        if (stopped) return {};
        return Fail(failure.empty() ? "accept tcp " + address + ": server stopped" : failure);
    }

    // Closes the listener; safe from any thread.
    void Close() {
        asio::post(acceptLoop, [this] {
            beast::error_code ignored;
            acceptor.cancel(ignored);
            acceptor.close(ignored);
        });
    }

    static constexpr std::chrono::milliseconds kMaxRetryDelay{1000};

    const Dispatcher& engine;
    const ServerLimits& limits;
    const TrustedProxies& proxies;
    // Outlive the loops and the workers, whose sessions leave them as they go.
    Connections connections;
    Counters counters;
    std::vector<std::unique_ptr<EventLoop>> loops;
    asio::io_context::executor_type acceptLoop;
    size_t nextLoop = 0;
    tcp::acceptor acceptor;
    asio::steady_timer retryTimer;
    std::chrono::milliseconds retryDelay{0};
    std::string address;
    std::string failure;
    std::atomic<bool> stopped{false};
    // Destroyed before the loops, so no worker posts into a dead one.
    WorkerPool workers;
};

Server::Server(const Dispatcher& dispatcher, const ServerLimits& limits, TrustedProxies proxies)
    : dispatcher_(dispatcher), limits_(limits), proxies_(std::move(proxies)) {}

Server::~Server() = default;

Status Server::Run(std::string_view addr) {
    Impl impl(dispatcher_, limits_, proxies_);
    if (auto listening = impl.Listen(addr); !listening) return listening;
    {
        std::lock_guard lock(runningMutex_);
        if (shutdownRequested_) return {};
        running_ = &impl;
    }
    Status result = impl.Serve();
    std::lock_guard lock(runningMutex_);
    running_ = nullptr;
    return result;
}

void Server::Shutdown(std::chrono::milliseconds grace) {
    // Held throughout, so Run cannot destroy the running Impl meanwhile: its
    // Serve returns only at the end of Impl::Shutdown, and Run then waits
    // for the lock.
    std::lock_guard lock(runningMutex_);
    shutdownRequested_ = true;
    if (running_ != nullptr) running_->Shutdown(grace);
}

void Server::Close() {
    std::lock_guard lock(runningMutex_);
    if (running_ != nullptr) running_->Close();
}

ServerStats Server::Stats() const {
    std::lock_guard lock(runningMutex_);
    if (running_ == nullptr) return {};
    const Counters& counters = running_->counters;
    return {running_->workers.Queued(),     running_->connections.Count(), counters.unsentAnswerBytes.load(),
            counters.headerTimeouts.load(), counters.bodyTimeouts.load(),  counters.writeTimeouts.load()};
}

}  // namespace platform::http
