#include "core/error.h"

#include <cctype>
#include <cerrno>
#include <cstring>

namespace velkin {

struct Error::Rep {
    std::string message;
    int code = 0;
    std::shared_ptr<const Rep> cause;
};

Error Error::make(std::string message, int code)
{
    return Error(std::make_shared<const Rep>(Rep{std::move(message), code, nullptr}));
}

Error Error::fromErrno(int code, std::string_view op, std::string_view path)
{
    std::string msg;
    msg.reserve(op.size() + path.size() + 40);
    msg.append(op).append(" ").append(path).append(": ").append(errnoText(code));
    return make(std::move(msg), code);
}

Error Error::fromErrno(int code, std::string_view op, std::string_view from, std::string_view to)
{
    std::string msg;
    msg.append(op).append(" ").append(from).append(" ").append(to).append(": ").append(
        errnoText(code));
    return make(std::move(msg), code);
}

Error Error::wrap(std::string_view context) const
{
    if (!rep_) {
        return make(std::string(context));
    }
    std::string msg;
    msg.reserve(context.size() + 2 + rep_->message.size());
    msg.append(context).append(": ").append(rep_->message);
    return Error(std::make_shared<const Rep>(Rep{std::move(msg), 0, rep_}));
}

const std::string& Error::message() const noexcept
{
    static const std::string empty;
    return rep_ ? rep_->message : empty;
}

int Error::code() const noexcept
{
    for (const Rep* r = rep_.get(); r != nullptr; r = r->cause.get()) {
        if (r->code != 0) {
            return r->code;
        }
    }
    return 0;
}

Error Error::cause() const
{
    return rep_ ? Error(rep_->cause) : Error();
}

bool Error::is(const Error& target) const noexcept
{
    if (!target.rep_) {
        return !rep_;
    }
    for (const Rep* r = rep_.get(); r != nullptr; r = r->cause.get()) {
        if (r == target.rep_.get()) {
            return true;
        }
    }
    return false;
}

bool Error::isPermission() const noexcept
{
    const int c = code();
    return c == EACCES || c == EPERM;
}

bool Error::isNotFound() const noexcept
{
    return code() == ENOENT;
}

std::string errnoText(int code)
{
    char buf[256];
    // GNU strerror_r may return a static string rather than fill buf.
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
    std::string text = strerror_r(code, buf, sizeof buf);
#else
    std::string text = strerror_r(code, buf, sizeof buf) == 0 ? buf : "unknown error";
#endif
    if (!text.empty()) {
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    }
    return text;
}

}  // namespace velkin
