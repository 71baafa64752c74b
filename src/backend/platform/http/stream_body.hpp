#pragma once
// The body of an answer that goes on after its handler has returned (a
// stream of server-sent events). The handler, and whatever feeds the stream
// later from any thread, writes into it; the server sends what was written
// after the answer's head, and closes the connection when the stream ends.

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace platform::http {

class StreamBody {
  public:
    // Bytes written but not yet taken by the server beyond this end the
    // stream: a client that reads nothing holds no more than this.
    explicit StreamBody(size_t maxPending) : maxPending_(maxPending) {}
    StreamBody(const StreamBody&) = delete;
    StreamBody& operator=(const StreamBody&) = delete;

    // Queues bytes for the client; false once the stream has ended (the
    // client left, the server is stopping, or the client fell too far
    // behind).
    bool Write(std::string_view bytes);
    // Ends the stream: what is queued is still sent, then the connection
    // closes.
    void End();
    bool Ended() const;
    // For a body made as it is read (a long download): refill is called,
    // from the server's thread and without any lock held, each time the
    // server has taken everything written while the stream goes on. It must
    // only hand the work on (post it); the next call comes after the next
    // Write or End, so at most what one call writes waits in memory.
    void OnDrained(std::function<void()> refill);

    // ---- the server's side ----
    // wake is called (from the writing thread) whenever there is something
    // new to send, or the stream ended; it must not call back into the body.
    void Attach(std::function<void()> wake);
    // No further wake-ups; the stream counts as ended.
    void Detach();
    // Moves what is queued into out (cleared first); true when the stream
    // has ended and nothing will follow what out holds.
    bool Take(std::string& out);

  private:
    void WakeLocked();

    const size_t maxPending_;
    mutable std::mutex mutex_;
    std::string pending_;
    std::function<void()> wake_;
    std::function<void()> refill_;
    bool refilling_ = false;
    bool ended_ = false;
};

}  // namespace platform::http
