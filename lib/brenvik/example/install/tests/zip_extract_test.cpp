/*
 * Exercises extractZip on archives built by writeZip, each test in a fresh scratch directory with
 * the fixture's recording sink. A successful run must leave error untouched and log one
 * "Extracted:" line per file entry, in archive order. A failing run must keep the entries already
 * written, write none after, and name the entry or path in its message. Cases cover empty
 * archives, name encodings, unsafe and overlong names, corrupt entry data, file-system refusals
 * and archives that cannot be opened.
 */
#include <gtest/gtest.h>

#include "core/paths.h"
#include "install/zip_extract.h"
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

using ZipExtract = InstallTest;

// An entry whose name is marked as UTF-8.
ZipEntry marked(const std::string& name, const std::string& content) {
    ZipEntry entry{name, content};
    entry.utf8Name = true;
    return entry;
}

TEST_F(ZipExtract, ArchiveWithoutEntriesTouchesNothing) {
    // Built with explicit lengths because the records hold NUL bytes; isBareEmptyArchive accepts a
    // file only when its size is 22 plus the comment length read from the record, so the 24-byte
    // one checks that the comment is counted.
    const std::string endRecord("PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 22);
    const std::string withComment("PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x02\0ok", 24);
    // A bare record (what zip tools write) and one behind a leading stub.
    for (const std::string& content : {endRecord, withComment, "stub" + endRecord}) {
        writeFile(path("empty.zip"), content);
        // Seeded so the check below proves a successful run never writes to error.
        std::string error = "untouched";
        EXPECT_TRUE(extractZip(path("empty.zip"), path("out"), sink, error)) << error;
        EXPECT_EQ(error, "untouched");
        EXPECT_FALSE(fileExists(path("out")));
        EXPECT_TRUE(sink.lines.empty());
    }
}

// Names beyond ASCII land under the same name on every platform: marked as
// UTF-8, or unmarked but UTF-8 all the same (as zip tools on POSIX systems
// write them).
TEST_F(ZipExtract, WritesFilesDirectoriesAndBackslashAndUtf8Names) {
    // The old content is longer than the new, so a leftover tail would show if the file were
    // rewritten in place instead of replaced whole.
    writeFile(path("out/replaced.txt"), "old content that is longer");
    writeZip(path("a.zip"), {{"empty.txt", ""},
                             {"a/b/c.txt", "deep"},
                             {"sub/", ""},
                             {"sub\\x.dll", "dll"},
                             {"replaced.txt", "new"},
                             {"twice.txt", "first"},
                             {"twice.txt", "second"},
                             marked("Über.txt", "umlaut"),
                             marked("插件/", ""),
                             marked("插件/说明.txt", "notes"),
                             {"unmarked été.txt", "summer"}});
    std::string error;
    ASSERT_TRUE(extractZip(path("a.zip"), path("out"), sink, error)) << error;
    EXPECT_EQ(readFile(path("out/empty.txt")), "");
    EXPECT_EQ(readFile(path("out/a/b/c.txt")), "deep");
    EXPECT_EQ(readFile(path("out/sub/x.dll")), "dll");
    EXPECT_EQ(readFile(path("out/replaced.txt")), "new");
    // Both entries named twice.txt are extracted in turn, so the later one wins, and each gets its
    // own log line below.
    EXPECT_EQ(readFile(path("out/twice.txt")), "second");
    EXPECT_EQ(readFile(path("out/Über.txt")), "umlaut");
    EXPECT_EQ(readFile(path("out/插件/说明.txt")), "notes");
    EXPECT_EQ(readFile(path("out/unmarked été.txt")), "summer");
    // Sorted by UTF-8 bytes: "unmarked été.txt" comes before "Über.txt" because Ü's first byte,
    // 0xC3, is above 'u', and 插件 (lead byte 0xE6) comes last.
    EXPECT_THAT(testing::listDirectory(path("out")), ElementsAre("a", "empty.txt", "replaced.txt", "sub", "twice.txt",
                                                                 "unmarked été.txt", "Über.txt", "插件"));
    // Directory entries such as "sub/" and "插件/" create directories but log nothing; "sub\x.dll"
    // is logged with its backslash already turned into '/'.
    EXPECT_THAT(sink.lines,
                ElementsAre("Extracted: empty.txt", "Extracted: a/b/c.txt", "Extracted: sub/x.dll",
                            "Extracted: replaced.txt", "Extracted: twice.txt", "Extracted: twice.txt",
                            "Extracted: Über.txt", "Extracted: 插件/说明.txt", "Extracted: unmarked été.txt"));
}

// A name without the UTF-8 mark that is not UTF-8 either is in code page
// 437, as the format has it (what older zip tools on Windows write).
TEST_F(ZipExtract, UnmarkedNamesThatAreNotUtf8AreReadAsCodePage437) {
    // In code page 437: 0x81 is ü, 0x84 ä, 0x94 ö, 0xE1 ß and 0xE0 α.
    writeZip(path("oem.zip"), {{"\201ber.txt", "u"}, {"\204rger.txt", "a"}, {"Gr\224\341e/\340.txt", "greek"}});
    std::string error;
    ASSERT_TRUE(extractZip(path("oem.zip"), path("out"), sink, error)) << error;
    EXPECT_THAT(testing::listDirectory(path("out")), ElementsAre("Größe", "ärger.txt", "über.txt"));
    EXPECT_EQ(readFile(path("out/über.txt")), "u");
    EXPECT_EQ(readFile(path("out/ärger.txt")), "a");
    EXPECT_EQ(readFile(path("out/Größe/α.txt")), "greek");
    EXPECT_THAT(sink.lines, ElementsAre("Extracted: über.txt", "Extracted: ärger.txt", "Extracted: Größe/α.txt"));
}

TEST_F(ZipExtract, UnsafeEntryStopsAfterEarlierEntries) {
    const struct {
        const char* stored;
        const char* shown;
    } cases[] = {
        {"../x", "../x"}, {"a/../../x", "a/../../x"},     {"\\x", "/x"}, {"/x", "/x"},
        {"C:x", "C:x"},   {"ok/..\\..\\x", "ok/../../x"},
    };
    for (const auto& c : cases) {
        sink.lines.clear();
        // good.txt before and after.txt behind the bad entry show that extraction stops exactly at
        // it.
        writeZip(path("bad.zip"), {{"good.txt", "g"}, {c.stored, "evil"}, {"after.txt", "a"}});
        std::string error;
        EXPECT_FALSE(extractZip(path("bad.zip"), path("out"), sink, error));
        // The message shows the name after backslashes become '/', which is why "\x" is reported
        // as "/x".
        EXPECT_EQ(error, std::string("Unsafe zip entry path: ") + c.shown);
        EXPECT_TRUE(fileExists(path("out/good.txt")));
        EXPECT_FALSE(fileExists(path("out/after.txt")));
        // From out, both "../x" and "a/../../x" would resolve to x in the scratch root, so its
        // absence shows nothing got out.
        EXPECT_FALSE(fileExists(path("x")));
        EXPECT_THAT(sink.lines, ElementsAre("Extracted: good.txt"));
    }
}

TEST_F(ZipExtract, LongEntryNameIsRefusedNotTruncated) {
    // 4090 + 6 = 4096 bytes; extractZip refuses any name that is not shorter than its 4096-byte
    // buffer, which needs one byte for the terminator.
    const std::string longName = std::string(4090, 'n') + "/x.txt";  // 4,096 bytes
    writeZip(path("long.zip"), {{"first.txt", "1"}, {longName, "x"}});
    std::string error;
    EXPECT_FALSE(extractZip(path("long.zip"), path("out"), sink, error));
    EXPECT_EQ(error, "Failed to read zip entry metadata.");
    EXPECT_TRUE(fileExists(path("out/first.txt")));
    EXPECT_THAT(sink.lines, ElementsAre("Extracted: first.txt"));
}

// An entry whose bytes are not what the directory promises is refused before
// it replaces anything: the file it would replace stays whole and no partial
// file is left beside it.
TEST_F(ZipExtract, BrokenEntriesLeaveTheOldFileWhole) {
    const std::string content(20000, 'x');
    const std::string deflated = testing::deflateRaw(content + "tail");
    ZipEntry bzip2{"bad.bin", content};
    bzip2.rawMethod = 12;  // bzip2, which the reader would hand out raw
    bzip2.rawBytes = "BZh91AY&SY" + std::string(40, '\x01');
    ZipEntry cutShort{"bad.bin", content + "tail"};
    cutShort.rawMethod = 8;
    // Half the stream, while the directory still promises the size and CRC of the full content
    // plus "tail"; only the size and CRC check in copyCurrentEntry catches this.
    cutShort.rawBytes = deflated.substr(0, deflated.size() / 2);
    // The third field sets wrongCrc, so writeZip stores a CRC that does not match "payload".
    ZipEntry wrongCrc{"bad.bin", "payload", true};
    const struct {
        const char* what;
        ZipEntry entry;
        const char* error;
    } cases[] = {
        {"a method the reader cannot inflate", bzip2, "Failed to open zip entry: bad.bin"},
        {"a deflate stream that ends early", cutShort, "Failed while extracting zip entry: bad.bin"},
        {"a CRC that does not match", wrongCrc, "Failed while extracting zip entry: bad.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sink.lines.clear();
        writeFile(path("out/bad.bin"), "old");
        writeZip(path("bad.zip"), {{"good.txt", "g"}, c.entry, {"after.txt", "a"}});
        std::string error;
        EXPECT_FALSE(extractZip(path("bad.zip"), path("out"), sink, error));
        // An unreadable method fails before any temporary file is opened; the other two cases fail
        // after copying.
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(readFile(path("out/bad.bin")), "old");
        EXPECT_FALSE(fileExists(path("out/after.txt")));
        // Only the old bad.bin and good.txt remain, so the temporary written beside bad.bin was
        // removed.
        EXPECT_THAT(testing::listDirectory(path("out")), ElementsAre("bad.bin", "good.txt"));
        EXPECT_THAT(sink.lines, ElementsAre("Extracted: good.txt"));
    }
}

TEST_F(ZipExtract, FileSystemFailures) {
    writeFile(path("out/blocker"), "a plain file");
    writeFile(path("out/locked.txt"), "keep");
    testing::makeReadOnly(path("out/locked.txt"));
    const std::string out = path("out");
    // Expected paths use kPathSeparator because extractZip joins destination and entry name with
    // it; a directory entry keeps its trailing '/'.
    const struct {
        const char* entry;
        std::string error;
    } cases[] = {
        {"blocker/", "Failed to create zip directory: " + out + kPathSeparator + "blocker/"},
        {"blocker/x.txt", "Failed to create zip entry directory: " + out + kPathSeparator + "blocker"},
        {"locked.txt", "Failed to create extracted file: " + out + kPathSeparator + "locked.txt"},
    };
    for (const auto& c : cases) {
        // The read-only case runs only where readOnlyFilesAreEnforced reports true, and the final
        // check follows the same rule.
        if (std::string(c.entry) == "locked.txt" && !testing::readOnlyFilesAreEnforced()) continue;
        writeZip(path("fs.zip"), {{c.entry, "data"}});
        std::string error;
        EXPECT_FALSE(extractZip(path("fs.zip"), out, sink, error)) << c.entry;
        EXPECT_EQ(error, c.error);
    }
    if (testing::readOnlyFilesAreEnforced()) {
        EXPECT_EQ(readFile(path("out/locked.txt")), "keep");
    }
}

TEST_F(ZipExtract, UnreadableArchive) {
    writeFile(path("garbage.zip"), "this is not an archive");
    // garbage.zip is exactly 22 bytes, an end record's size, so isBareEmptyArchive reads it whole
    // and rejects it only on the signature; the missing file fails at fopen. Both report the same
    // message.
    for (const std::string& archive : {path("missing.zip"), path("garbage.zip")}) {
        std::string error;
        EXPECT_FALSE(extractZip(archive, path("out"), sink, error));
        EXPECT_EQ(error, "Failed to open zip file: " + archive);
    }
}

}  // namespace
}  // namespace example
