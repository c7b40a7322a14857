/*
 * Drives applyUpdates over a temporary download directory and program directory, checking which
 * files land where, the log lines sent to the sink and the exact error text. Each test writes
 * files or archives on the download side, applies a list of item names, then compares the program
 * side, sink.lines and error. An item ending in a slash is a directory, one ending in .zip in any
 * case is unpacked into the program root, and any other is copied. The run stops at the first
 * failing item.
 */
#include <gtest/gtest.h>

#include "core/paths.h"
#include "core/platform.h"
#include "install/apply_updates.h"
#include "install_test_support.h"

namespace example {
namespace {

using ::testing::ElementsAre;
using testing::fileExists;
using testing::InstallTest;
using testing::readFile;
using testing::writeFile;
using testing::writeZip;
using testing::ZipEntry;

class ApplyUpdates : public InstallTest {
protected:
    std::string download() const { return path(downloadName); }
    std::string program() const { return path(programName); }
    // Both directories are built from the name fields at call time, so a test may change
    // downloadName or programName between applies.
    bool apply(const std::vector<std::string>& names) {
        return applyUpdates(names, download(), program(), sink, error);
    }
    std::string downloadName = "dl";
    std::string programName = "prog";
    std::string error;
};

TEST_F(ApplyUpdates, EmptyListCreatesTheProgramDirectory) {
    EXPECT_TRUE(apply({}));
    EXPECT_TRUE(fileExists(program()));
    EXPECT_TRUE(sink.lines.empty());
    EXPECT_EQ(error, "");
}

// Names beyond ASCII, in the release and in the folders it is applied from
// and to, land under the same names on every platform.
TEST_F(ApplyUpdates, DirectoryArchiveAndFileInListOrder) {
    const struct {
        const char* program;
        const char* download;
    } cases[] = {
        {"prog", "dl"},
        {"Programme/Halvora Über 程序", "下载"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        programName = c.program;
        downloadName = c.download;
        // The fixture is shared across cases, so the sink is cleared to compare only this case's
        // lines.
        sink.lines.clear();
        ZipEntry marked{"Über/说明.txt", "u"};
        marked.utf8Name = true;
        writeZip(download() + "/pack.zip", {{"readme.txt", "r"}, {"lib/core.dll", "c"}, marked});
        writeFile(download() + "/bin/Halvora.exe", "new exe");
        writeFile(program() + "/bin/Halvora.exe", "old exe");
        writeFile(download() + "/插件/Über.txt", "plug-in");
        // The backslash in the third item is logged and applied as a forward slash. The log shows
        // items handled strictly in list order, with each archive's entries right after its own
        // line.
        ASSERT_TRUE(apply({"plugins/", "pack.zip", "bin\\Halvora.exe", "插件/", "插件/Über.txt"})) << error;
        EXPECT_THAT(sink.lines, ElementsAre("dir: plugins/", "zip: pack.zip", "Extracted: readme.txt",
                                            "Extracted: lib/core.dll", "Extracted: Über/说明.txt",
                                            "file: bin/Halvora.exe", "dir: 插件/", "file: 插件/Über.txt"));
        EXPECT_TRUE(fileExists(program() + "/plugins"));
        EXPECT_EQ(readFile(program() + "/lib/core.dll"), "c");
        EXPECT_EQ(readFile(program() + "/bin/Halvora.exe"), "new exe");
        EXPECT_EQ(readFile(program() + "/Über/说明.txt"), "u");
        EXPECT_EQ(readFile(program() + "/插件/Über.txt"), "plug-in");
        // The listing is sorted by bytes, which puts the non-ASCII names after the ASCII ones. It
        // also shows that the archive itself was not copied into the program directory.
        EXPECT_THAT(testing::listDirectory(program()),
                    ElementsAre("bin", "lib", "plugins", "readme.txt", "Über", "插件"));
        EXPECT_FALSE(fileExists(program() + "/pack.zip"));
        EXPECT_TRUE(fileExists(download() + "/pack.zip"));  // downloads stay
    }
}

TEST_F(ApplyUpdates, ArchiveInASubfolderUnpacksIntoTheProgramDirectory) {
    writeZip(download() + "/sub/pack.ZIP", {{"inner.txt", "i"}});
    // The uppercase extension is still taken as an archive, and its entries go to the program root
    // rather than under sub.
    ASSERT_TRUE(apply({"sub/pack.ZIP", "x.zip/"})) << error;
    EXPECT_EQ(readFile(program() + "/inner.txt"), "i");
    EXPECT_FALSE(fileExists(program() + "/sub"));
    EXPECT_TRUE(fileExists(program() + "/x.zip"));  // a directory item, not an archive
    EXPECT_THAT(sink.lines, ElementsAre("zip: sub/pack.ZIP", "Extracted: inner.txt", "dir: x.zip/"));
}

TEST_F(ApplyUpdates, UnsafeNameStopsWithoutALogLine) {
    const struct {
        const char* name;
        const char* shown;
    } cases[] = {{"..\\evil.dll", "../evil.dll"},
                 {"C:\\x.dll", "C:/x.dll"},
                 {"/x.dll", "/x.dll"},
                 {"\\x.dll", "/x.dll"},
                 {"a/../../x.dll", "a/../../x.dll"}};
    writeFile(download() + "/ok.txt", "ok");
    for (const auto& c : cases) {
        sink.lines.clear();
        // The empty item yields no log line and no error. The second ok.txt is never reached,
        // because the unsafe name stops the run before that name is announced.
        EXPECT_FALSE(apply({"ok.txt", "", c.name, "ok.txt"}));
        // The message shows the name with backslashes turned into forward slashes.
        EXPECT_EQ(error, std::string("Unsafe update file path: ") + c.shown);
        EXPECT_THAT(sink.lines, ElementsAre("file: ok.txt"));
        EXPECT_EQ(readFile(program() + "/ok.txt"), "ok");
    }
}

TEST_F(ApplyUpdates, FailuresNameThePathsAndTheErrorCode) {
    writeFile(download() + "/ro.dll", "new");
    writeFile(program() + "/ro.dll", "old");
    testing::makeReadOnly(program() + "/ro.dll");
    writeFile(program() + "/blocker", "file");
    writeFile(download() + "/blocker/x.dll", "x");
    // Expected messages join directory and name with the platform separator, while the item names
    // keep their forward slashes.
    const std::string dl = download() + kPathSeparator;
    const std::string prog = program() + kPathSeparator;
    const struct {
        const char* name;
        std::string error;
    } cases[] = {
        {"missing.dll",
         "Failed to copy " + dl + "missing.dll to " + prog + "missing.dll: " + errorText(kErrorFileNotFound)},
        {"ro.dll", "Failed to copy " + dl + "ro.dll to " + prog + "ro.dll: " + errorText(kErrorAccessDenied)},
        {"missing.zip", "Failed to open zip file: " + dl + "missing.zip"},
        {"blocker/", "Failed to create update directory: " + prog + "blocker/"},
        {"blocker/x.dll", "Failed to create directory: " + prog + "blocker"},
    };
    for (const auto& c : cases) {
        // The ro.dll case only means something where read-only files actually refuse writes;
        // elsewhere it is skipped.
        if (std::string(c.name) == "ro.dll" && !testing::readOnlyFilesAreEnforced()) continue;
        sink.lines.clear();
        EXPECT_FALSE(apply({c.name})) << c.name;
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(sink.lines.size(), 1u);  // the announcement precedes the failure
    }
    if (testing::readOnlyFilesAreEnforced()) {
        EXPECT_EQ(readFile(program() + "/ro.dll"), "old");
    }
}

TEST_F(ApplyUpdates, ProgramDirectoryBlockedByAFile) {
    writeFile(path("file"), "x");
    // The program path lies under a regular file, so the apply directory cannot be created and the
    // run fails before any item is logged.
    EXPECT_FALSE(applyUpdates({"a.txt"}, download(), path("file/prog"), sink, error));
    EXPECT_EQ(error, "Failed to create apply directory: " + path("file/prog"));
    EXPECT_TRUE(sink.lines.empty());
}

}  // namespace
}  // namespace example
