/*
 * Builds the fixtures the install tests read: zip archives written with minizip, raw deflate
 * streams, sorted directory listings and read-only files. For each entry, writeZip picks one of
 * three ways of writing. An extended header covers raw data, a Unix mode or a UTF-8 name; raw
 * stored data carries a deliberately wrong CRC; anything else is plain deflate. Methods the writer
 * cannot emit are written as stored and then patched into the finished file's headers.
 */
#include "install_test_support.h"

#include <minizip/zip.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <utility>

namespace example::testing {

namespace fs = std::filesystem;

namespace {
// General-purpose flag bit 11, which under the zip format marks an entry name as UTF-8.
constexpr uLong kUtf8NameFlag = 1u << 11;
}  // namespace

void writeZip(const std::string& path, const std::vector<ZipEntry>& entries) {
    fs::create_directories(fs::u8path(path).parent_path());
    // An ASSERT in this void helper ends only writeZip on failure; the calling test carries on
    // unless it checks for a fatal failure.
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr) << path;
    std::vector<std::pair<std::string, int>> renumbered;
    for (const ZipEntry& entry : entries) {
        zip_fileinfo info{};
        const auto size = static_cast<unsigned>(entry.content.size());
        if (entry.rawMethod >= 0 || entry.unixMode != 0 || entry.utf8Name) {
            const bool raw = entry.rawMethod >= 0;
            const std::string& bytes = raw ? entry.rawBytes : entry.content;
            // A Unix mode sits in the upper 16 bits of the external attributes. The made-by value
            // with host byte 3 names Unix, which is what tells readers to take those bits as a
            // mode.
            info.external_fa = static_cast<uLong>(entry.unixMode) << 16;
            const uLong madeOnUnix = (3u << 8) | 20u;
            // The writer knows only stored and deflate; other methods are
            // written as stored and renumbered once the archive is closed.
            const bool renumber = raw && entry.rawMethod != 0 && entry.rawMethod != Z_DEFLATED;
            if (renumber) renumbered.emplace_back(entry.name, entry.rawMethod);
            // With raw set, the bytes are stored exactly as given under the chosen method, so
            // rawBytes must already be encoded, for example by deflateRaw. The size and CRC passed
            // at close describe the decoded content.
            ASSERT_EQ(zipOpenNewFileInZip4(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                           !raw       ? Z_DEFLATED
                                           : renumber ? 0
                                                      : entry.rawMethod,
                                           Z_DEFAULT_COMPRESSION, raw ? 1 : 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                           Z_DEFAULT_STRATEGY, nullptr, 0, entry.unixMode != 0 ? madeOnUnix : 0,
                                           entry.utf8Name ? kUtf8NameFlag : 0),
                      ZIP_OK);
            if (!bytes.empty()) {
                ASSERT_EQ(zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())), ZIP_OK);
            }
            if (raw) {
                const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(entry.content.data()), size);
                ASSERT_EQ(zipCloseFileInZipRaw(zip, size, crc), ZIP_OK);
            } else {
                ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
            }
            continue;
        }
        if (entry.wrongCrc) {
            // Raw mode writes the bytes as given and lets the caller state
            // the CRC; the method "stored" keeps them readable.
            ASSERT_EQ(zipOpenNewFileInZip2(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 1),
                      ZIP_OK);
            ASSERT_EQ(zipWriteInFileInZip(zip, entry.content.data(), size), ZIP_OK);
            const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(entry.content.data()), size);
            // Flipping the low eight bits guarantees that the stored CRC never matches the
            // content.
            ASSERT_EQ(zipCloseFileInZipRaw(zip, size, crc ^ 0xFFu), ZIP_OK);
            continue;
        }
        ASSERT_EQ(zipOpenNewFileInZip(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                      Z_DEFAULT_COMPRESSION),
                  ZIP_OK);
        if (size > 0) {
            ASSERT_EQ(zipWriteInFileInZip(zip, entry.content.data(), size), ZIP_OK);
        }
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
    if (renumbered.empty()) return;
    std::string bytes = readFile(path);
    // Reads a little-endian 16-bit field at the given offset, the byte order every zip header
    // field uses.
    const auto field = [&bytes](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at])) |
               static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
    };
    // Local headers hold the method at 8 and the name at 30, central ones
    // at 10 and 46 (name lengths at 26 and 28).
    const struct {
        const char* signature;
        std::size_t method, nameLength, name;
    } headers[] = {{"PK\x03\x04", 8, 26, 30}, {"PK\x01\x02", 10, 28, 46}};
    for (const auto& header : headers) {
        for (std::size_t at = bytes.find(header.signature); at != std::string::npos;
             at = bytes.find(header.signature, at + 4)) {
            // A header whose fixed part would run past the end of the file stops the scan for that
            // kind.
            if (at + header.name > bytes.size()) break;
            const std::string name = bytes.substr(at + header.name, field(at + header.nameLength));
            for (const auto& [entryName, method] : renumbered) {
                if (name != entryName) continue;
                // The method is written low byte first: method 300 becomes bytes 44 and 1.
                bytes[at + header.method] = static_cast<char>(method & 0xFF);
                bytes[at + header.method + 1] = static_cast<char>(method >> 8);
            }
        }
    }
    writeFile(path, bytes);
}

std::string deflateRaw(const std::string& data) {
    z_stream stream{};
    // Negative window bits give raw deflate with no zlib header or checksum, the form zip entries
    // carry.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound sizes the buffer for the worst case, so a single deflate call with Z_FINISH
    // completes and total_out gives the real length.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::vector<std::string> listDirectory(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::u8path(path))) {
        names.push_back(entry.path().filename().u8string());
    }
    // Sorted so tests can compare listings whatever order the file system yields them in.
    std::sort(names.begin(), names.end());
    return names;
}

void makeReadOnly(const std::string& path) {
    // Removes write permission for owner, group and others, leaving the read and execute bits as
    // they were.
    fs::permissions(fs::u8path(path), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
}

}  // namespace example::testing
