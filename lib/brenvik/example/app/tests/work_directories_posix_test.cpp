// The directories a normal run copies the helper into and has the release
// downloaded into must be this user's alone: one that another user owns, or
// that other users may write to, could have the helper or a download swapped
// before it is used.
#include "core/app_options.h"
#include "core/paths.h"
#include "core/platform.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace example {
namespace {

using testing::fileExists;
using testing::ScratchDirectory;

// Used as both the owner and the group id a directory is given away to; chown to another id needs
// root, so those cases run only as root.
constexpr uid_t kOtherUser = 65534;

TEST(WorkDirectories, RefusesOnesThatOtherUsersOwnOrCanWriteTo) {
    // One row per directory and permission set. Modes with the group write bit count as private
    // only while the group stays this process's own, as in the 0775 case without otherGroup.
    const struct {
        const char* what;
        const char* directory;
        mode_t mode;
        bool otherOwner;
        bool otherGroup;
        const char* error;  // "" when the run goes ahead
    } cases[] = {
        {"helper directory of another user", "brenvik_helper", 0755, true, false,
         "Refusing a helper directory that another user owns: "},
        {"helper directory anyone can write to", "brenvik_helper", 0777, false, false,
         "Refusing a helper directory that other users can write to: "},
        {"helper directory others can write to", "brenvik_helper", 0757, false, false,
         "Refusing a helper directory that other users can write to: "},
        {"helper directory writable by another group", "brenvik_helper", 0775, false, true,
         "Refusing a helper directory that other users can write to: "},
        {"helper directory writable by the user's own group", "brenvik_helper", 0775, false, false, ""},
        {"download directory of another user", "update_files", 0755, true, false,
         "Refusing an update download directory that another user owns: "},
        {"download directory anyone can write to", "update_files", 0777, false, false,
         "Refusing an update download directory that other users can write to: "},
        {"download directory others can write to", "update_files", 0757, false, false,
         "Refusing an update download directory that other users can write to: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // chown to another owner or group fails without root, so those rows are reported and
        // skipped rather than failed.
        if ((c.otherOwner || c.otherGroup) && geteuid() != 0) {
            std::printf("(skipped, needs root to give a directory away: %s)\n", c.what);
            continue;
        }
        ScratchDirectory scratch;
        // The probe program is copied under the lower-cased target name, and the target name is
        // passed to it as an argument.
        const std::string target = "WorkDirTarget-" + fileNameOf(scratch.path()) + ".exe";
        const std::string updater = scratch / toLowerCopy(target);
        ASSERT_EQ(copyFileReplacing(testing::siblingProgram("app_test_probe"), updater), 0u);
        testing::writeFile(scratch / "helper_dlls.txt", "");
        const std::string workDirectory = makeAbsolute("downloads", scratch.path());
        const std::string helperDirectory = joinPath(workDirectory, kHelperDirectoryName);
        const std::string directory = joinPath(workDirectory, c.directory);
        ASSERT_TRUE(createDirectoryTree(directory));
        // Every row resets owner and group, so a directory is given away only when its flag asks
        // for it; otherwise it keeps this process's effective ids.
        ASSERT_EQ(
            chown(directory.c_str(), c.otherOwner ? kOtherUser : geteuid(), c.otherGroup ? kOtherUser : getegid()), 0);
        ASSERT_EQ(chmod(directory.c_str(), c.mode), 0);

        // The work directory is given as the relative "downloads", so it is resolved against the
        // scratch directory passed as the run's working directory.
        const auto result =
            testing::runProgram(updater, {scratch / "program", "downloads", target, "1.0.0"}, scratch.path());
        if (*c.error == '\0') {
            EXPECT_EQ(result.exitCode, 0) << result.standardError;
            // The helper started as a normal run starts it, recording its six arguments in the
            // helper directory.
            EXPECT_EQ(testing::waitForRecordedArguments(helperDirectory).size(), 6u);
            continue;
        }
        // A refusal exits with 1, writes exactly one line naming the refused directory, and never
        // copies the helper into place.
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.standardError, c.error + directory + kLineEnd);
        EXPECT_FALSE(fileExists(joinPath(helperDirectory, kHelperExeName)));
    }
}

}  // namespace
}  // namespace example
