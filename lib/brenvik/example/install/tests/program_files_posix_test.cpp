// Replacing program files on Linux: a running executable counts as in use,
// as it does on Windows, and a replaced executable stays executable.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "install/apply_updates.h"
#include "install_test_support.h"

namespace example {
namespace {

using ApplyToRunningProgram = testing::InstallTest;

TEST_F(ApplyToRunningProgram, ReportsTheFileInUse) {
    const std::string running = path("prog/tool");
    std::filesystem::create_directories(path("prog"));
    std::filesystem::copy_file("/bin/sleep", running);
    testing::writeFile(path("dl/tool"), "replacement");

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl(running.c_str(), "tool", "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    usleep(200 * 1000);  // let exec map the file

    std::string error;
    const bool applied = applyUpdates({"tool"}, path("dl"), path("prog"), sink, error);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);

    EXPECT_FALSE(applied);
    EXPECT_EQ(error, "Failed to copy " + path("dl") + "/tool to " + path("prog") + "/tool: Text file busy");
    EXPECT_NE(testing::readFile(running), "replacement");
}

}  // namespace
}  // namespace example

namespace example {
namespace {

using ReplaceProgram = testing::InstallTest;

TEST_F(ReplaceProgram, ReplacedExecutableStaysExecutable) {
    testing::writeFile(path("prog/tool"), "old");
    std::filesystem::permissions(path("prog/tool"), std::filesystem::perms(0755));
    testing::writeFile(path("dl/tool"), "new");
    std::filesystem::permissions(path("dl/tool"), std::filesystem::perms(0644));
    std::string error;
    ASSERT_TRUE(applyUpdates({"tool"}, path("dl"), path("prog"), sink, error)) << error;
    EXPECT_EQ(testing::readFile(path("prog/tool")), "new");
    EXPECT_EQ(std::filesystem::status(path("prog/tool")).permissions(), std::filesystem::perms(0755));
}

}  // namespace
}  // namespace example

namespace example {
namespace {

using LinksInTheWay = testing::InstallTest;

// A link planted where a file will go is replaced by the file; what it points
// to outside the program directory is never written.
TEST_F(LinksInTheWay, AreReplacedNotWrittenThrough) {
    for (const bool fromZip : {true, false}) {
        SCOPED_TRACE(fromZip ? "an entry of an archive" : "a copied file");
        std::filesystem::remove_all(path("prog"));
        testing::writeFile(path("outside.txt"), "outside");
        std::filesystem::create_directories(path("prog"));
        std::filesystem::create_symlink(path("outside.txt"), path("prog/tool"));
        testing::writeZip(path("dl/update.zip"), {{"tool", "new"}});
        testing::writeFile(path("dl/tool"), "new");
        std::string error;
        ASSERT_TRUE(applyUpdates({fromZip ? "update.zip" : "tool"}, path("dl"), path("prog"), sink, error)) << error;
        EXPECT_EQ(testing::readFile(path("outside.txt")), "outside");
        EXPECT_FALSE(std::filesystem::is_symlink(path("prog/tool")));
        EXPECT_EQ(testing::readFile(path("prog/tool")), "new");
    }
}

// A run killed while it wrote a file leaves the temporary beside the target;
// the next write of that target removes it, and nothing else of a similar
// name.
using LeftoverTemporaries = testing::InstallTest;

TEST_F(LeftoverTemporaries, OfTheTargetAreRemovedAndNothingElse) {
    const std::vector<std::string> leftovers = {".big.bin.part-AbC123", ".big.bin.copy-x9Y8z7"};
    // Names near the pattern that the updater did not make, or made for
    // another target.
    const std::vector<std::string> others = {
        ".big.bin.part-AbC12",    ".big.bin.part-AbC1234", ".big.bin.part-AbC!23",
        ".big.bin.partial",       ".big.bin.tmp-AbC123",   "big.bin.part-AbC123",
        ".other.bin.part-AbC123", ".big.binx.part-AbC123", "notes.txt",
    };
    for (const bool fromZip : {true, false}) {
        SCOPED_TRACE(fromZip ? "an entry of an archive" : "a copied file");
        std::filesystem::remove_all(path("prog"));
        std::filesystem::create_directories(path("prog/.big.bin.copy-Dir123"));  // a directory is never removed
        for (const std::string& name : leftovers) testing::writeFile(path("prog/" + name), std::string(1000, 'p'));
        for (const std::string& name : others) testing::writeFile(path("prog/" + name), "keep");
        testing::writeZip(path("dl/update.zip"), {{"big.bin", "new"}});
        testing::writeFile(path("dl/big.bin"), "new");
        std::string error;
        ASSERT_TRUE(applyUpdates({fromZip ? "update.zip" : "big.bin"}, path("dl"), path("prog"), sink, error)) << error;
        EXPECT_EQ(testing::readFile(path("prog/big.bin")), "new");
        std::vector<std::string> expected = others;
        expected.push_back(".big.bin.copy-Dir123");
        expected.push_back("big.bin");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(testing::listDirectory(path("prog")), expected);
        for (const std::string& name : others) EXPECT_EQ(testing::readFile(path("prog/" + name)), "keep") << name;
    }
}

using ZipPermissions = testing::InstallTest;

// Entries of a zip made on a POSIX system keep the permission bits it
// recorded, never set-user-id, set-group-id or sticky, and never those the
// process's file-creation mask withholds (an archive recording 0777 or 0666
// must not leave files anyone may replace); an entry without any keeps those
// of the file it replaces, or gets the default for new files.
TEST_F(ZipPermissions, RecordedBitsApplyWithoutTheSpecialOnesAndWithinTheMask) {
    testing::ZipEntry tool{"tool", "#!/bin/sh\n"};
    tool.unixMode = 0100755;
    testing::ZipEntry setuid{"setuid", "x"};
    setuid.unixMode = 0106755;
    testing::ZipEntry secret{"secret", "x"};
    secret.unixMode = 0100600;
    testing::ZipEntry open{"open", "#!/bin/sh\n"};
    open.unixMode = 0100777;
    testing::ZipEntry shared{"shared", "x"};
    shared.unixMode = 0100666;
    testing::writeZip(path("dl/update.zip"), {tool, setuid, secret, open, shared, {"kept", "new"}, {"plain", "p"}});
    const struct {
        mode_t mask;
        struct {
            const char* name;
            unsigned mode;
        } files[7];
    } cases[] = {
        {022,
         {{"tool", 0755},
          {"setuid", 0755},
          {"secret", 0600},
          {"open", 0755},
          {"shared", 0644},
          {"kept", 0750},
          {"plain", 0644}}},
        {002,
         {{"tool", 0755},
          {"setuid", 0755},
          {"secret", 0600},
          {"open", 0775},
          {"shared", 0664},
          {"kept", 0750},
          {"plain", 0664}}},
        {077,
         {{"tool", 0700},
          {"setuid", 0700},
          {"secret", 0600},
          {"open", 0700},
          {"shared", 0600},
          {"kept", 0750},
          {"plain", 0600}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "umask 0" << std::oct << c.mask);
        std::filesystem::remove_all(path("prog"));
        testing::writeFile(path("prog/kept"), "old");
        std::filesystem::permissions(path("prog/kept"), std::filesystem::perms(0750));
        const mode_t mask = umask(c.mask);
        std::string error;
        const bool applied = applyUpdates({"update.zip"}, path("dl"), path("prog"), sink, error);
        umask(mask);
        ASSERT_TRUE(applied) << error;
        for (const auto& file : c.files) {
            SCOPED_TRACE(file.name);
            EXPECT_EQ(
                static_cast<unsigned>(std::filesystem::status(path(std::string("prog/") + file.name)).permissions()),
                file.mode);
        }
    }
}

}  // namespace
}  // namespace example
