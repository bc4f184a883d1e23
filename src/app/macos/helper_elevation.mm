#include "app/macos/helper_elevation.h"

#import <Foundation/Foundation.h>
#import <ServiceManagement/ServiceManagement.h>
#include <Security/Authorization.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "core/privileged/mac_helper.h"
#include "core/privileged/protocol.h"
#import "helper/xpc_interface.h"

#if __has_feature(objc_arc)
#error "Built without ARC, as the rest of the Apple files"
#endif

namespace velkin::app {

namespace {

using privileged::ProgramRun;

// pkexec's status for an approval that was not given, which the client words as such.
constexpr int kNotApproved = 126;
// A move of many items takes a while; a helper that says nothing for this long is taken as gone.
constexpr std::chrono::minutes kAnswerWait{10};

struct Answer {
    std::mutex lock;
    std::condition_variable came;
    bool done = false;
    bool failed = false;
    std::string text;
};

NSString* text(const char* s)
{
    return [NSString stringWithUTF8String:s];
}

// Registered and approved, or why not (the Login Items settings are opened when it waits for
// the user there).
Error readyHelper()
{
    SMAppService* service = [SMAppService daemonServiceWithPlistName:text(privileged::kMacHelperPlist)];
    SMAppServiceStatus status = [service status];
    if (status == SMAppServiceStatusNotRegistered || status == SMAppServiceStatusNotFound) {
        NSError* error = nil;
        if (![service registerAndReturnError:&error]) {
            // Registered but not yet approved also reports an error; the status tells.
            if ([service status] != SMAppServiceStatusRequiresApproval) {
                const char* why = error != nil ? [[error localizedDescription] UTF8String] : nullptr;
                return Error::make(std::string("Velkin's helper could not be registered: ") +
                                       (why != nullptr ? why : "no reason given"),
                                   EPERM);
            }
        }
        status = [service status];
    }
    if (status == SMAppServiceStatusRequiresApproval) {
        [SMAppService openSystemSettingsLoginItems];
        return Error::make("Velkin's helper waits for your approval in System Settings, General, "
                           "Login Items; approve it there and move again",
                           EPERM);
    }
    if (status != SMAppServiceStatusEnabled) {
        return Error::make("Velkin's helper is not available", ENOENT);
    }
    return {};
}

// The administrator's right, asked with the system's own prompt. Kept until the helper has
// answered: the helper takes the authorization from its external form.
class Approval {
public:
    Approval() = default;
    ~Approval()
    {
        if (ref_ != nullptr) {
            AuthorizationFree(ref_, kAuthorizationFlagDefaults);
        }
    }
    Approval(const Approval&) = delete;
    Approval& operator=(const Approval&) = delete;
    // Asks; false when the right was not given.
    bool ask();
    const AuthorizationExternalForm& form() const { return form_; }

private:
    AuthorizationRef ref_ = nullptr;
    AuthorizationExternalForm form_{};
};

bool Approval::ask()
{
    if (AuthorizationCreate(nullptr, kAuthorizationEmptyEnvironment, kAuthorizationFlagDefaults,
                            &ref_) != errAuthorizationSuccess) {
        ref_ = nullptr;
        return false;
    }
    AuthorizationItem item = {privileged::kMacAdminRight, 0, nullptr, 0};
    AuthorizationRights rights = {1, &item};
    const AuthorizationFlags flags = kAuthorizationFlagInteractionAllowed |
                                     kAuthorizationFlagExtendRights |
                                     kAuthorizationFlagPreAuthorize;
    return AuthorizationCopyRights(ref_, &rights, kAuthorizationEmptyEnvironment, flags,
                                   nullptr) == errAuthorizationSuccess &&
           AuthorizationMakeExternalForm(ref_, &form_) == errAuthorizationSuccess;
}

std::expected<ProgramRun, Error> ask(std::string_view input)
{
    @autoreleasepool {
        if (Error err = readyHelper()) {
            return std::unexpected(err);
        }
        Approval approved;
        if (!approved.ask()) {
            return ProgramRun{kNotApproved, {}};
        }
        auto answer = std::make_shared<Answer>();
        NSXPCConnection* connection =
            [[NSXPCConnection alloc] initWithMachServiceName:text(privileged::kMacHelperService)
                                                     options:NSXPCConnectionPrivileged];
        [connection setRemoteObjectInterface:[NSXPCInterface
                                                 interfaceWithProtocol:@protocol(VelkinHelperService)]];
        // Only Velkin's own helper is told anything.
        [connection setCodeSigningRequirement:text(privileged::kMacHelperRequirement)];
        [connection resume];
        id<VelkinHelperService> helper = [connection remoteObjectProxyWithErrorHandler:^(NSError*) {
          {
              std::lock_guard hold(answer->lock);
              answer->failed = true;
              answer->done = true;
          }
          answer->came.notify_all();
        }];
        NSData* request = [NSData dataWithBytes:input.data() length:input.size()];
        NSData* authorization = [NSData dataWithBytes:approved.form().bytes
                                               length:sizeof approved.form().bytes];
        [helper serveRequest:request
               authorization:authorization
                   withReply:^(NSData* reply) {
                     std::string got;
                     if (reply != nil && [reply length] <= privileged::kMaxAnswerBytes) {
                         got.assign(static_cast<const char*>([reply bytes]), [reply length]);
                     }
                     {
                         std::lock_guard hold(answer->lock);
                         answer->text = std::move(got);
                         answer->done = true;
                     }
                     answer->came.notify_all();
                   }];
        bool came = false;
        {
            std::unique_lock hold(answer->lock);
            came = answer->came.wait_for(hold, kAnswerWait, [&] { return answer->done; });
        }
        [connection invalidate];
        [connection release];
        std::lock_guard hold(answer->lock);
        if (!came || answer->failed || answer->text.empty()) {
            // Sent, and no answer: what became of the items is unknown.
            return ProgramRun{-1, {}};
        }
        return ProgramRun{0, answer->text};
    }
}

}  // namespace

privileged::Elevation macHelperElevation()
{
    privileged::Elevation e;
    // Names the way, for the record; no program is started by path.
    e.argv = {std::string("xpc:") + privileged::kMacHelperService};
    e.run = [](const std::vector<std::string>&, std::string_view input) { return ask(input); };
    return e;
}

}  // namespace velkin::app
