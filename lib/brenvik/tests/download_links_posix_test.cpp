// Links below the download directory: a download, or a directory item, must
// never reach through one to wherever it points.

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include <brenvik/updater.h>

#include "support/temp_dir.h"
#include "support/test_http_server.h"

namespace brenvik {
namespace {

namespace fs = std::filesystem;
using testing::Reply;

// Every name below `directory`, relative to it, links not followed.
std::vector<std::string> namesBelow(const fs::path& directory) {
    // The iterator does not follow directory links by default, so an empty list for outside proves
    // nothing was created there.
    std::vector<std::string> names;
    for (const auto& item : fs::recursive_directory_iterator(directory)) {
        names.push_back(item.path().lexically_relative(directory).generic_string());
    }
    return names;
}

TEST(DownloadLinks, ALinkAtAnyLevelBelowTheDownloadDirectoryIsRefused) {
    testing::TestHttpServer server;
    server.reply("/a.bin", Reply{200, "content a"});
    // Each case plants one link below dl, leading to outside (a directory) or to outside.txt (a
    // file), then asks for a single entry whose path crosses it. The backslash case expects the
    // same refusal of sub, so a backslash counts as a separator.
    const struct {
        const char* what;
        const char* realDirectories;  // made below the download directory first
        const char* link;             // below the download directory
        bool toAFile;                 // the link leads to a file, not a directory
        const char* fileName;
    } cases[] = {
        {"a directory link where a file's folder goes", "", "sub", false, "sub/a.bin"},
        {"a directory link one level deeper", "a", "a/b", false, "a/b/c/a.bin"},
        {"a directory link named with a backslash", "", "sub", false, "sub\\a.bin"},
        {"a directory link in a directory item", "", "sub", false, "sub/inner/"},
        {"a directory link that is a directory item itself", "", "plugins", false, "plugins/"},
        {"a link to a file where a folder goes", "", "f", true, "f/a.bin"},
    };
    // Every case gets a fresh temporary tree, so a link left by one cannot affect the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir dir;
        const fs::path downloads = dir.path() / "dl";
        const fs::path outside = dir.path() / "outside";
        fs::create_directories(downloads / c.realDirectories);
        fs::create_directories(outside);
        testing::writeFile(dir.path() / "outside.txt", "outside");
        if (c.toAFile) {
            fs::create_symlink(dir.path() / "outside.txt", downloads / c.link);
        } else {
            fs::create_directory_symlink(outside, downloads / c.link);
        }

        Updater updater;
        // The directory is given as dir.str() plus /dl, so the expected error text below can be
        // built the same way.
        updater.setDownloadDir(dir.str() + "/dl");
        VersionInfo info;
        UpdateFileInfo file;
        file.fileName = c.fileName;
        file.downloadUrl = server.url("/a.bin");
        info.updateFiles = {file};
        // The refusal comes before any entry completes, so the pair is FileError and 0. The checks
        // after it show that nothing reached outside, the linked file kept its text and the link
        // itself was left in place.
        EXPECT_EQ(updater.downloadUpdates(info), DownloadResultPair(UpdateResult::FileError, 0));
        EXPECT_EQ(updater.getLastError(), "Refusing a link in the download directory: " + dir.str() + "/dl/" + c.link);
        EXPECT_EQ(namesBelow(outside), std::vector<std::string>{});
        EXPECT_EQ(testing::readFile(dir.path() / "outside.txt"), "outside");
        EXPECT_TRUE(fs::is_symlink(downloads / c.link));
    }
    // No case reaches the server: each is refused before any download starts.
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace brenvik
