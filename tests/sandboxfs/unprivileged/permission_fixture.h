#pragma once

// The fixture of the tests of real refusals. ctest runs these binaries without the capabilities
// that let root ignore file permissions.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "../support.h"

namespace velkin::testsupport {

class PermissionTest : public ::testing::Test {
protected:
    Sandbox box;
    StandInChooser chooser;
    std::vector<std::string> requests;

    void SetUp() override
    {
        if (bypassesPermissions()) {
            if (mustFailWhenPrivileged()) {
                FAIL() << "still able to override file permissions; run under "
                          "setpriv --bounding-set=-dac_override,-dac_read_search,-fowner";
            }
            GTEST_SKIP() << "running with permission-override capabilities";
        }
        chooser.install();
    }

    // A folder holding one file, which cannot lose or gain entries.
    std::string lockedFolderWith(const std::string& rel, const std::string& name)
    {
        const std::string dir = box.root / rel;
        makeDirs(dir);
        writeFile(dir + "/" + name, "content of " + name);
        ::chmod(dir.c_str(), 0555);
        return dir;
    }
};

}  // namespace velkin::testsupport
