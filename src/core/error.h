#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace velkin {

// An error value. A default-constructed Error means "no error", so an operation with nothing to
// return can return an Error alone; operations with a result return std::expected<T, Error>.
//
// Errors are cheap to copy (they share an immutable record). Fixed errors such as errNotAnApp
// are single shared values and are recognised by identity with is(). Wrapping adds context in
// front of the message ("context: inner message") and keeps the inner error as the cause, so a
// wrapped permission error still answers isPermission().
class Error {
public:
    Error() = default;

    // A new error with the given message and errno kind (0 when it has none).
    static Error make(std::string message, int code = 0);
    // A system error worded as "<op> <path>: <reason>", e.g. "stat /x: no such file or directory".
    static Error fromErrno(int code, std::string_view op, std::string_view path);
    // Same with two paths, as rename words it: "rename <from> <to>: <reason>".
    static Error fromErrno(int code, std::string_view op, std::string_view from, std::string_view to);

    // "context: <this message>", with this error as its cause.
    Error wrap(std::string_view context) const;

    explicit operator bool() const noexcept { return rep_ != nullptr; }

    const std::string& message() const noexcept;
    // errno kind of this error or of the innermost cause that has one; 0 for none.
    int code() const noexcept;
    // The wrapped error, or no error.
    Error cause() const;

    // True when this error or one of its causes is the very value `target`.
    bool is(const Error& target) const noexcept;
    bool isPermission() const noexcept;  // EACCES or EPERM
    bool isNotFound() const noexcept;    // ENOENT

    // Identity: two errors are equal when they are the same value (or both absent).
    friend bool operator==(const Error& a, const Error& b) noexcept { return a.rep_ == b.rep_; }

private:
    struct Rep;
    explicit Error(std::shared_ptr<const Rep> rep) : rep_(std::move(rep)) {}
    std::shared_ptr<const Rep> rep_;
};

// Returned, as this very value, by work that stopped because its caller asked it to (a scan, a
// size walk or a move whose stop token was triggered).
inline const Error errCancelled = Error::make("cancelled");

// Returned, as this very value, when the user was asked for access to a folder and closed the
// folder chooser without picking one: the user's answer, not a failure.
inline const Error errAccessDeclined = Error::make("user cancelled folder permission dialog");

// The system's text for an errno value, starting in lower case ("no such file or directory").
std::string errnoText(int code);

}  // namespace velkin
