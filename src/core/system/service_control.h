#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace velkin {

// What keeps running or stays registered after an item moves: launchd jobs and Launch
// Services' record of an app. One small seam, so that the mover and put back never run a tool
// themselves and tests can record what was asked.

enum class JobDomain {
    User,    // gui/<uid>: agents, whether from ~/Library or /Library
    System,  // system: daemons, root's to stop
};

// Returned, as this very value, by the implementation for systems without launchd or Launch
// Services: nothing was done.
inline const Error errServicesUnavailable = Error::make("not available on this system");

class ServiceControl {
public:
    virtual ~ServiceControl() = default;
    // Whether the job `label` is loaded in `domain`; errServicesUnavailable where there is none.
    virtual std::expected<bool, Error> isLoaded(JobDomain domain, const std::string& label) = 0;
    virtual Error stopJob(JobDomain domain, const std::string& label) = 0;
    // Loads the job of the property list at `plistPath` into `domain`.
    virtual Error startJob(JobDomain domain, const std::string& plistPath) = 0;
    // Launch Services forgets, or learns again, the one bundle at `path`; never the whole
    // database.
    virtual Error unregisterBundle(const std::string& path) = 0;
    virtual Error registerBundle(const std::string& path) = 0;
};

// Stops a job of the system domain, which needs root: the administrator's approval, given by
// whoever can ask for it. Empty: such jobs are not stopped and their plists stay.
using PrivilegedStop = std::function<Error(const std::string& label)>;
// The same for loading such a job again on put back.
using PrivilegedStart = std::function<Error(const std::string& plistPath)>;

// The implementation for this system: the system's tools on the Mac, elsewhere one that does
// nothing and answers errServicesUnavailable.
std::unique_ptr<ServiceControl> systemServiceControl();

// Where the Mac's tools live; absolute, never looked up in PATH.
struct ServiceTools {
    std::string launchctl = "/bin/launchctl";
    std::string lsregister =
        "/System/Library/Frameworks/CoreServices.framework/Versions/A/Frameworks/"
        "LaunchServices.framework/Versions/A/Support/lsregister";
    unsigned uid = 0;  // of the gui/<uid> domain
};

// The implementation that runs those tools by argument vector (no shell), each with a bounded
// wait and a bounded read of what it says. Built everywhere, so that tests can point it at
// stand-in tools.
std::unique_ptr<ServiceControl> toolServiceControl(ServiceTools tools);

// "gui/501/com.example.agent" or "system/com.example.daemon": the target launchctl names.
std::string jobTarget(JobDomain domain, const std::string& label, unsigned uid);

}  // namespace velkin
