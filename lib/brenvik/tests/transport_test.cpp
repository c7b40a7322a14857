/*
 * Drives the two transport calls against a local test server and checks their result code, error
 * text, reply body or written file, and the requests that reached the server. The fixture sets up
 * the transfer library for each test and registers a two-hop redirect chain, /hop1 to /hop2 to
 * /final, which several tests use to show that redirects are followed. Table-driven tests run each
 * case under a SCOPED_TRACE, so a failure names its path or description.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "support/temp_dir.h"
#include "support/test_http_server.h"
#include "transport.h"

namespace brenvik::detail {
namespace {

using testing::Reply;
using testing::TempDir;
using testing::TestHttpServer;

class TransportTest : public ::testing::Test {
protected:
    // globalInit runs once per test and is paired with globalCleanup in TearDown; the first hop
    // redirects with an absolute URL and the second with a relative one, so both kinds are
    // followed.
    void SetUp() override {
        globalInit();
        Reply redirect;
        redirect.status = 302;
        redirect.location = server.url("/hop2");
        server.reply("/hop1", redirect);
        redirect.location = "/final";  // relative on the second hop
        server.reply("/hop2", redirect);
        server.reply("/final", Reply{200, "final body", "application/json"});
    }
    void TearDown() override { globalCleanup(); }

    TestHttpServer server;
    TempDir dir;
    std::string lastError;
};

// Only status 200 counts as success: 204 fails although it is a success status, and the reply body
// is kept after a 404.
TEST_F(TransportTest, PostOutcomes) {
    server.reply("/no-content", Reply{204, "", "application/json"});
    Reply stall{200, "{}", "application/json"};
    // A 2.5 second stall against a 1 second timeout makes the transfer time out before any body
    // arrives, so the response ends empty.
    stall.stallMs = 2500;
    server.reply("/stall", stall);

    const struct {
        const char* path;
        long timeout;
        UpdateResult result;
        const char* error;
        const char* response;
    } cases[] = {
        {"/final", 10, UpdateResult::Success, "", "final body"},
        {"/hop1", 10, UpdateResult::Success, "", "final body"},
        {"/no-content", 10, UpdateResult::NetworkError, "HTTP error code: 204", ""},
        {"/missing", 10, UpdateResult::NetworkError, "HTTP error code: 404", "no route"},
        {"/stall", 1, UpdateResult::NetworkError, "CURL error: Timeout was reached", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        lastError.clear();
        // The response starts as stale to show that httpPost clears it before the transfer.
        std::string response = "stale";
        EXPECT_EQ(httpPost(server.url(c.path), "{}", response, c.timeout, lastError), c.result);
        EXPECT_EQ(lastError, c.error);
        EXPECT_EQ(response, c.response);
    }
}

// The body size is set explicitly, so even an empty body goes out as a POST with a Content-Length
// and the JSON type.
TEST_F(TransportTest, EmptyPostBodyIsSentAsJsonWithZeroLength) {
    server.reply("/check", Reply{200, "{}", "application/json"});
    std::string response;
    ASSERT_EQ(httpPost(server.url("/check"), "", response, 10, lastError), UpdateResult::Success);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].contentType, "application/json");
    EXPECT_TRUE(requests[0].hasContentLength);
    EXPECT_EQ(requests[0].body, "");
}

// /unsized has no length, so the progress callback, which is skipped while the total is unknown,
// is never called. /gone's 404 body is still written to the file, and progress runs for it.
TEST_F(TransportTest, DownloadOutcomes) {
    const std::string payload(100000, 'p');
    server.reply("/file", Reply{200, payload});
    Reply unsized{200, payload};
    unsized.framing = Reply::Framing::NoLength;
    server.reply("/unsized", unsized);
    Reply dropped{200, payload};
    dropped.framing = Reply::Framing::DropMidBody;
    server.reply("/dropped", dropped);
    server.reply("/gone", Reply{404, "not here"});

    const struct {
        const char* path;
        bool withCallback;
        UpdateResult result;
        const char* errorPrefix;
        std::string content;
        bool progressCalled;
    } cases[] = {
        {"/file", true, UpdateResult::Success, "", payload, true},
        {"/file", false, UpdateResult::Success, "", payload, false},
        {"/hop1", true, UpdateResult::Success, "", "final body", true},
        {"/unsized", true, UpdateResult::Success, "", payload, false},
        {"/gone", true, UpdateResult::DownloadFailed, "Download HTTP error code: 404", "not here", true},
        {"/dropped", true, UpdateResult::DownloadFailed, "Download failed: ", payload, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto target = dir.path() / "target.bin";
        // The target is filled beforehand; opening with wb truncates it, so the content check also
        // shows the old bytes were dropped.
        testing::writeFile(target, "previous content that must go");
        lastError.clear();
        int calls = 0;
        bool argumentsRight = true;
        ProgressCallback progress;
        if (c.withCallback) {
            progress = [&](const std::string& name, std::uint32_t now, std::uint32_t total, double percent) {
                ++calls;
                // The percent must match exactly, since it is computed from the same values in the
                // same way; e.g. 50000 of 100000 gives 50.0.
                argumentsRight = argumentsRight && name == "shown name" && now <= total &&
                                 percent == static_cast<double>(now) / total * 100.0;
            };
        }
        EXPECT_EQ(downloadFile(server.url(c.path), dir.str(), "target.bin", "shown name", 10, progress, lastError),
                  c.result);
        // rfind with start 0 finds the prefix only at the front; an empty prefix always matches,
        // so the success cases check no error text here.
        EXPECT_EQ(lastError.rfind(c.errorPrefix, 0), 0u) << lastError;
        EXPECT_EQ(testing::readFile(target), c.content);
        EXPECT_EQ(calls > 0, c.progressCalled) << calls;
        EXPECT_TRUE(argumentsRight);
    }
}

// The file is opened and truncated before the transfer starts, so a timeout leaves it empty rather
// than with its previous content.
TEST_F(TransportTest, DownloadTimesOutAndLeavesAnEmptiedFile) {
    Reply stall{200, "late"};
    stall.stallMs = 2500;
    server.reply("/stall", stall);
    const auto target = dir.path() / "target.bin";
    testing::writeFile(target, "previous");
    EXPECT_EQ(downloadFile(server.url("/stall"), dir.str(), "target.bin", "t", 1, {}, lastError),
              UpdateResult::DownloadFailed);
    EXPECT_EQ(lastError, "Download failed: Timeout was reached");
    EXPECT_EQ(testing::readFile(target), "");
}

// The exception reaches the caller only after the output file is closed and
// the handle released: the file can be written again at once.
TEST_F(TransportTest, ProgressCallbackExceptionReachesTheCallerAfterCleanUp) {
    server.reply("/file", Reply{200, std::string(100000, 'p')});
    const auto target = dir.path() / "target.bin";
    const ProgressCallback throwing = [](const std::string&, std::uint32_t, std::uint32_t, double) {
        throw std::runtime_error("display gone");
    };
    // The exception is rethrown with its own type, so EXPECT_THROW sees the runtime_error the
    // callback threw.
    EXPECT_THROW(downloadFile(server.url("/file"), dir.str(), "target.bin", "t", 10, throwing, lastError),
                 std::runtime_error);
    testing::writeFile(target, "again");
    EXPECT_EQ(testing::readFile(target), "again");
}

// A reply or a redirect may name any scheme; only http and https are spoken,
// so no local file is read and no chosen bytes go to another service.
TEST_F(TransportTest, OnlyHttpAndHttpsAreSpoken) {
    const auto secret = dir.path() / "secret.txt";
    testing::writeFile(secret, "local secret");
    const std::string local = secret.generic_string();
    // A path not starting with a slash, such as a drive path, gets one more, so the URL has three
    // slashes after file:.
    const std::string fileUrl = "file://" + std::string(local[0] == '/' ? "" : "/") + local;
    Reply toFile;
    toFile.status = 302;
    toFile.location = fileUrl;
    server.reply("/to-file", toFile);
    const std::string hostPort = server.url("").substr(std::string("http://").size());
    // requests counts arrivals per call: only the redirect case reaches the server, once for the
    // POST and once for the download.
    const struct {
        const char* what;
        std::string url;
        std::size_t requests;  // that reach the test server
    } cases[] = {
        {"a file URL", fileUrl, 0},
        {"a redirect to a file URL", server.url("/to-file"), 1},
        {"gopher", "gopher://" + hostPort + "/1hello", 0},
        {"dict", "dict://" + hostPort + "/d:word", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = server.requests().size();
        std::string response;
        lastError.clear();
        // A transfer library built for http alone finds a redirect to a scheme
        // it does not know malformed rather than unsupported; either way it
        // goes nowhere.
        const auto refused = [&c](const std::string& error, const std::string& prefix) {
            // The alternative message is accepted only for the redirect case, the only one whose
            // scheme arrives through a redirect.
            return error == prefix + "Unsupported protocol" ||
                   (c.requests > 0 && error == prefix + "URL using bad/illegal format or missing URL");
        };
        EXPECT_EQ(httpPost(c.url, "{}", response, 10, lastError), UpdateResult::NetworkError);
        EXPECT_TRUE(refused(lastError, "CURL error: ")) << lastError;
        EXPECT_EQ(response, "");
        const auto target = dir.path() / "target.bin";
        lastError.clear();
        EXPECT_EQ(downloadFile(c.url, dir.str(), "target.bin", "t", 10, {}, lastError), UpdateResult::DownloadFailed);
        EXPECT_TRUE(refused(lastError, "Download failed: ")) << lastError;
        // The target was opened before the refused transfer, so it exists and is empty.
        EXPECT_EQ(testing::readFile(target), "");
        EXPECT_EQ(server.requests().size() - before, 2 * c.requests);
    }
}

// Opening the file fails because a parent level is missing, so downloadFile returns before any
// request is made, naming the full target path.
TEST_F(TransportTest, DownloadIntoMissingDirectoryFailsBeforeAnyTransfer) {
    const std::string target = dir.str() + "/absent/target.bin";
    EXPECT_EQ(downloadFile(server.url("/final"), dir.str(), "absent/target.bin", "t", 10, {}, lastError),
              UpdateResult::FileError);
    EXPECT_EQ(lastError, "Failed to open file for writing: " + target);
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace brenvik::detail
