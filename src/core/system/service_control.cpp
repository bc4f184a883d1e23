#include "core/system/service_control.h"

#include <unistd.h>

#include "core/system/tool_run.h"

namespace velkin {

namespace {

constexpr std::chrono::seconds kToolLimit{20};

std::string domainText(JobDomain domain, unsigned uid)
{
    return domain == JobDomain::System ? std::string("system") : "gui/" + std::to_string(uid);
}

// The tool's last line of output, for the reason shown.
std::string lastLine(std::string_view text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.remove_suffix(1);
    }
    if (auto nl = text.rfind('\n'); nl != std::string_view::npos) {
        text.remove_prefix(nl + 1);
    }
    return std::string(text.substr(0, 300));
}

class ToolServiceControl final : public ServiceControl {
public:
    explicit ToolServiceControl(ServiceTools tools) : tools_(std::move(tools)) {}

    std::expected<bool, Error> isLoaded(JobDomain domain, const std::string& label) override
    {
        auto r = runTool({tools_.launchctl, "print", jobTarget(domain, label, tools_.uid)},
                         kToolLimit);
        if (!r) {
            return std::unexpected(r.error());
        }
        return r->status == 0;
    }

    Error stopJob(JobDomain domain, const std::string& label) override
    {
        const std::string target = jobTarget(domain, label, tools_.uid);
        return run({tools_.launchctl, "bootout", target}, "launchctl bootout " + target);
    }

    Error startJob(JobDomain domain, const std::string& plistPath) override
    {
        const std::string where = domainText(domain, tools_.uid);
        return run({tools_.launchctl, "bootstrap", where, plistPath},
                   "launchctl bootstrap " + where + " " + plistPath);
    }

    Error unregisterBundle(const std::string& path) override
    {
        return run({tools_.lsregister, "-u", path}, "lsregister -u " + path);
    }

    Error registerBundle(const std::string& path) override
    {
        return run({tools_.lsregister, "-f", path}, "lsregister -f " + path);
    }

private:
    static Error run(const std::vector<std::string>& argv, const std::string& what)
    {
        auto r = runTool(argv, kToolLimit);
        if (!r) {
            return r.error().wrap(what);
        }
        if (r->status != 0) {
            std::string why = lastLine(r->output);
            if (why.empty()) {
                why = r->status < 0 ? "ended by a signal"
                                    : "exit status " + std::to_string(r->status);
            }
            return Error::make(what + ": " + why);
        }
        return {};
    }

    ServiceTools tools_;
};

class NoServiceControl final : public ServiceControl {
public:
    std::expected<bool, Error> isLoaded(JobDomain, const std::string&) override
    {
        return std::unexpected(errServicesUnavailable);
    }
    Error stopJob(JobDomain, const std::string&) override { return errServicesUnavailable; }
    Error startJob(JobDomain, const std::string&) override { return errServicesUnavailable; }
    Error unregisterBundle(const std::string&) override { return errServicesUnavailable; }
    Error registerBundle(const std::string&) override { return errServicesUnavailable; }
};

}  // namespace

std::string jobTarget(JobDomain domain, const std::string& label, unsigned uid)
{
    return domainText(domain, uid) + "/" + label;
}

std::unique_ptr<ServiceControl> toolServiceControl(ServiceTools tools)
{
    return std::make_unique<ToolServiceControl>(std::move(tools));
}

std::unique_ptr<ServiceControl> systemServiceControl()
{
#ifdef __APPLE__
    ServiceTools tools;
    tools.uid = static_cast<unsigned>(::getuid());
    return toolServiceControl(std::move(tools));
#else
    return std::make_unique<NoServiceControl>();
#endif
}

}  // namespace velkin
