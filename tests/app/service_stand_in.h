#pragma once

#include "core/system/service_control.h"

namespace velkin::testutil {

// launchd and Launch Services as a window test finds them: no job loaded, every call answered.
struct IdleServices final : ServiceControl {
    std::expected<bool, Error> isLoaded(JobDomain, const std::string&) override { return false; }
    Error stopJob(JobDomain, const std::string&) override { return {}; }
    Error startJob(JobDomain, const std::string&) override { return {}; }
    Error unregisterBundle(const std::string&) override { return {}; }
    Error registerBundle(const std::string&) override { return {}; }
};

}  // namespace velkin::testutil
