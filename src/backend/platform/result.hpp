#pragma once
// Error values: every operation returns a result or an Error; nothing is
// thrown across layers.

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

// Identifies errors that callers must tell apart from the rest.
enum class ErrorCode {
    Generic,
    NoRows,          // a single-row read found no row
    DatabaseClosed,  // the handle was closed; every operation is refused
    TxConflict,      // the database ended the transaction for a lock conflict; it may be run again
    DuplicateKey,    // an insert or update hit a unique key
    ScanFailed,      // a row's value could not be read into its destination
    TimedOut,        // the database stopped a statement at its time limit
    Busy,            // a bound on work running at once turned the caller away
};

class Error {
  public:
    Error() = default;
    explicit Error(std::string text, ErrorCode code = ErrorCode::Generic) : text_(std::move(text)), code_(code) {}

    // "prefix: <cause text>", keeping the cause for Is().
    static Error Wrap(std::string_view prefix, Error cause) {
        Error e(std::string(prefix) + ": " + cause.text_);
        e.cause_ = std::make_shared<const Error>(std::move(cause));
        return e;
    }

    const std::string& Text() const { return text_; }
    ErrorCode Code() const { return code_; }
    const Error* Cause() const { return cause_.get(); }

    // True when this error or any error it wraps carries the code.
    bool Is(ErrorCode code) const {
        for (const Error* e = this; e != nullptr; e = e->Cause())
            if (e->code_ == code) return true;
        return false;
    }

  private:
    std::string text_;
    ErrorCode code_ = ErrorCode::Generic;
    std::shared_ptr<const Error> cause_;
};

template <class T>
using Result = std::expected<T, Error>;

// Result of an operation that yields nothing but success or an error.
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string text, ErrorCode code = ErrorCode::Generic) {
    return std::unexpected<Error>(Error(std::move(text), code));
}
inline std::unexpected<Error> Fail(Error e) { return std::unexpected<Error>(std::move(e)); }
inline std::unexpected<Error> FailWrap(std::string_view prefix, Error cause) {
    return std::unexpected<Error>(Error::Wrap(prefix, std::move(cause)));
}

}  // namespace platform
