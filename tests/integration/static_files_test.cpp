// Files served by the real server over real HTTP: what the engine and the
// file server do together (decoded paths, HEAD lengths, large and partial
// bodies on the wire, files replaced while the server runs).

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "support/http_client.hpp"
#include "support/server.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::Get;
using testing_support::RawExchange;

// The page the server answers with when a path names no file; the traversal and missing-file cases
// compare against it byte for byte.
const std::string kMainPage = "<!doctype html><title>main page</title>\n";
// Contents of secret.txt, which sits beside the static folder rather than in it; both of its
// markers are searched for in every traversal answer.
const std::string kSecret = "root:x:0:0:do-not-serve\n";

// Bytes of every value, so a shifted or truncated body cannot pass.
std::string PatternBytes(std::size_t size) {
    std::string out(size, '\0');
    // Each byte mixes the index with the number of whole 251-byte steps so far, e.g. i=1 gives 131
    // and i=2 gives 262 & 0xFF = 6, so a body shifted by one byte differs almost at once.
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    return out;
}

void WriteFile(const fs::path& path, const std::string& content) {
    // Truncates any existing file, so a shorter content fully replaces a longer one; the temporary
    // stream is flushed and closed at the end of the statement.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// The body after the blank line of a raw answer.
std::string RawBody(const std::string& answer) {
    auto end = answer.find("\r\n\r\n");
    // Skips the four bytes of the separator; an answer without a blank line yields an empty body.
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

// One server for the suite, started in <tmp>/backend with the frontend
// files in <tmp>: the pages, a static folder, and a secret beside them.
class StaticFilesTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/static_files_it.XXXXXX";
        // mkdtemp fills in the six X in place and creates the folder; on failure the assertion
        // returns early, leaving root_ null for the teardown.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        // Kept on the heap as static suite state, so every test reaches the same files and the
        // teardown can remove them.
        root_ = new fs::path(pattern);
        fs::create_directories(*root_ / "backend");
        fs::create_directories(*root_ / "static/js");
        WriteFile(*root_ / "index.html", kMainPage);
        WriteFile(*root_ / "secret.txt", kSecret);
        WriteFile(*root_ / "static/js/app.js", "console.log('app');\n");
        // An odd size of 3,145,745 bytes, large enough that the whole body and its ranges cross
        // several megabytes on the wire.
        WriteFile(*root_ / "static/big.bin", PatternBytes(3 * 1024 * 1024 + 17));
        // A folder whose index page is a link to the secret outside the
        // static folder, and one whose index links inside it.
        fs::create_directories(*root_ / "static/okdir");
        // An absolute link whose target, secret.txt, lies outside the static folder.
        fs::create_symlink(*root_ / "secret.txt", *root_ / "static/okdir/index.html");
        fs::create_directories(*root_ / "static/linked");
        // The relative target resolves from the link's own folder, static/linked, to
        // static/js/app.js.
        fs::create_symlink("../js/app.js", *root_ / "static/linked/index.html");
        testing_support::ServerOptions options;
        options.env = testing_support::DefaultServerEnv();
        // The server runs from backend, with the frontend files in the folder above it.
        options.workDir = (*root_ / "backend").string();
        // Built once for all tests of the suite; the tests share its files, so a test that changes
        // one must put it back.
        server_ = new testing_support::ServerProcess(options);
    }

    static void TearDownTestSuite() {
        // The server is stopped before its folders are removed; after a failed set-up the pointers
        // are null, and deleting them does nothing.
        delete server_;
        server_ = nullptr;
        if (root_ != nullptr) fs::remove_all(*root_);
        delete root_;
        root_ = nullptr;
    }

    static std::string Raw(const std::string& method, const std::string& target) {
        // Sends the target exactly as written, with no encoding or path cleaning by a client
        // library, and asks the server to close after the one answer.
        return RawExchange(method + " " + target + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
    }

    static inline fs::path* root_ = nullptr;
    static inline testing_support::ServerProcess* server_ = nullptr;
};

TEST_F(StaticFilesTest, PathsThatClimbOutOfTheFolderNeverReachOtherFiles) {
    // Sent as written (no client-side cleaning), plain and percent-encoded.
    const char* targets[] = {
        "/static/../secret.txt",
        "/static/../../../../etc/passwd",
        "/static/js/../../secret.txt",
        "/static/%2e%2e/secret.txt",
        "/static/%2E%2E%2Fsecret.txt",
        "/static/..%2fsecret.txt",
        "/static/js/%2e%2e%2f%2e%2e%2fsecret.txt",
        "/src/static/%2e%2e/secret.txt",
        "/static/..%5csecret.txt",
        "/static/%252e%252e/secret.txt",
        "/static/js/app.js%00.png",
        "/static/../../etc/passwd",
        "/src/static/%2e%2e/%2e%2e/etc/passwd",
    };
    for (const char* target : targets) {
        std::string answer = Raw("GET", target);
        ASSERT_TRUE(answer.starts_with("HTTP/1.1 ")) << target << "\n" << answer;
        EXPECT_EQ(answer.find("do-not-serve"), std::string::npos) << target;
        EXPECT_EQ(answer.find("root:"), std::string::npos) << target;
        // The code follows the nine characters of "HTTP/1.1 ", e.g. "HTTP/1.1 400 Bad Request"
        // gives 400.
        int status = std::stoi(answer.substr(9, 3));
        // Either refused as a ".." path or answered with the main page.
        EXPECT_TRUE(status == 400 || (status == 200 && RawBody(answer) == kMainPage)) << target << "\n" << answer;
    }
}

TEST_F(StaticFilesTest, AFolderIndexLinkedOutOfTheFolderIsNotServed) {
    // Covers both URL prefixes of the static folder and the form without a trailing slash.
    for (const char* target : {"/static/okdir/", "/src/static/okdir/", "/static/okdir"}) {
        std::string answer = Raw("GET", target);
        EXPECT_EQ(answer.find("do-not-serve"), std::string::npos) << target << "\n" << answer;
    }
    // As a folder without an index page: the empty listing.
    auto folder = Get("/static/okdir/");
    EXPECT_EQ(folder.status, 404);
    EXPECT_EQ(folder.body.find("do-not-serve"), std::string::npos);
    // A link that stays inside the folder is followed.
    auto inside = Get("/static/linked/");
    EXPECT_EQ(inside.status, 200);
    EXPECT_EQ(inside.body, "console.log('app');\n");
}

// A Range header may not make an answer larger than the file: too many
// ranges, or ranges that overlap, get the whole file once.
TEST_F(StaticFilesTest, TooManyOrOverlappingRangesGetTheWholeFile) {
    const std::string expected = PatternBytes(3 * 1024 * 1024 + 17);
    // Builds count one-byte ranges that lie step bytes apart, e.g. ranges(3, 2) gives
    // "bytes=0-0,2-2,4-4"; a step of 0 repeats "0-0".
    auto ranges = [](int count, int step) {
        std::string header = "bytes=";
        for (int i = 0; i < count; ++i)
            header += (i > 0 ? "," : "") + std::to_string(i * step) + "-" + std::to_string(i * step);
        return header;
    };
    struct Case {
        const char* what;
        std::string range;
        int status;
    };
    const Case cases[] = {
        {"5,000 one-byte ranges", ranges(5000, 2), 200},
        {"17 ranges", ranges(17, 2), 200},
        {"the same byte 16 times", ranges(16, 0), 200},
        {"two that overlap", "bytes=0-99,50-149", 200},
        {"a suffix over a range", "bytes=0-9,-" + std::to_string(expected.size() - 5), 200},
        {"16 apart", ranges(16, 2), 206},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = Get("/static/big.bin", {{"Range", c.range}});
        EXPECT_EQ(r.status, c.status);
        if (c.status == 200) {
            EXPECT_EQ(r.Header("Content-Length"), std::to_string(expected.size()));
            // Comparing inside EXPECT_TRUE keeps a failure from printing both multi-megabyte
            // bodies.
            EXPECT_TRUE(r.body == expected);
        } else {
            // Sixteen one-byte parts, with each part's headers and delimiters, stay under 3,200
            // bytes, far below the file's size.
            EXPECT_LT(r.body.size(), 16u * 200u);
        }
    }
}

TEST_F(StaticFilesTest, LargeFilesArriveIntactWholeAndInRanges) {
    const std::string expected = PatternBytes(3 * 1024 * 1024 + 17);
    auto whole = Get("/static/big.bin");
    ASSERT_EQ(whole.status, 200);
    EXPECT_EQ(whole.Header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(whole.Header("Content-Length"), std::to_string(expected.size()));
    EXPECT_TRUE(whole.body == expected);

    // Bytes 1048576 through 2097151, both included, are the second MiB: 1,048,576 bytes.
    auto part = Get("/static/big.bin", {{"Range", "bytes=1048576-2097151"}});
    ASSERT_EQ(part.status, 206);
    EXPECT_EQ(part.Header("Content-Range"), "bytes 1048576-2097151/" + std::to_string(expected.size()));
    EXPECT_TRUE(part.body == expected.substr(1048576, 1048576));

    // Through the /src/static prefix, two ranges make a multipart answer: the first ten bytes and
    // the last ten, 3145735-3145744 of 3,145,745.
    auto parts = Get("/src/static/big.bin", {{"Range", "bytes=0-9,-10"}});
    ASSERT_EQ(parts.status, 206);
    std::string type = parts.Header("Content-Type");
    ASSERT_TRUE(type.starts_with("multipart/byteranges; boundary=")) << type;
    // The boundary is everything after the '=' of the Content-Type value.
    std::string boundary = type.substr(type.find('=') + 1);
    std::string total = std::to_string(expected.size());
    std::string last = std::to_string(expected.size() - 10) + "-" + std::to_string(expected.size() - 1);
    // Rebuilds the whole expected body, with each part's headers, CRLFs and the closing "--"
    // delimiter, so the comparison checks the framing and the Content-Length below checks its
    // exact size.
    std::string body = "--" + boundary + "\r\nContent-Type: application/octet-stream\r\nContent-Range: bytes 0-9/" +
                       total + "\r\n\r\n" + expected.substr(0, 10) + "\r\n--" + boundary +
                       "\r\nContent-Type: application/octet-stream\r\nContent-Range: bytes " + last + "/" + total +
                       "\r\n\r\n" + expected.substr(expected.size() - 10) + "\r\n--" + boundary + "--\r\n";
    EXPECT_TRUE(parts.body == body);
    EXPECT_EQ(parts.Header("Content-Length"), std::to_string(body.size()));

    // A start equal to the size, 3145745, lies past the last byte, 3145744, so the range cannot be
    // satisfied.
    auto unsatisfiable = Get("/static/big.bin", {{"Range", "bytes=" + std::to_string(expected.size()) + "-"}});
    EXPECT_EQ(unsatisfiable.status, 416);
    EXPECT_EQ(unsatisfiable.Header("Content-Range"), "bytes */" + std::to_string(expected.size()));
}

TEST_F(StaticFilesTest, HeadAnnouncesTheLengthOfTheAnswerAndSendsNoBody) {
    struct Case {
        std::string target;
        std::string status;
        std::string length;
    };
    const Case cases[] = {
        {"/static/js/app.js", "200", "20"},
        {"/static/big.bin", "200", std::to_string(3 * 1024 * 1024 + 17)},
        {"/static/missing.js", "200", std::to_string(kMainPage.size())},
    };
    for (const auto& t : cases) {
        std::string answer = Raw("HEAD", t.target);
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + t.status)) << t.target << "\n" << answer;
        EXPECT_NE(answer.find("\r\nContent-Length: " + t.length + "\r\n"), std::string::npos) << answer;
        // Ending right at the blank line after the headers means nothing followed them.
        EXPECT_TRUE(answer.ends_with("\r\n\r\n")) << t.target << ": a body was sent";
    }
}

TEST_F(StaticFilesTest, ReplacedFilesAreServedFromTheNextRequest) {
    auto before = Get("/static/js/app.js");
    ASSERT_EQ(before.status, 200);
    std::string etag = before.Header("ETag");
    ASSERT_FALSE(etag.empty());
    auto byTag = Get("/static/js/app.js", {{"If-None-Match", etag}});
    // A matching tag gets 304 with an empty body.
    EXPECT_EQ(byTag.status, 304);
    EXPECT_EQ(byTag.body, "");
    EXPECT_EQ(Get("/static/js/app.js", {{"If-Modified-Since", before.Header("Last-Modified")}}).status, 304);

    // Rewrites the file while the server runs; the old tag must now get the new content with 200
    // and a different tag.
    WriteFile(*root_ / "static/js/app.js", "console.log('replaced, longer');\n");
    auto after = Get("/static/js/app.js", {{"If-None-Match", etag}});
    EXPECT_EQ(after.status, 200);
    EXPECT_EQ(after.body, "console.log('replaced, longer');\n");
    EXPECT_NE(after.Header("ETag"), etag);
    // Restores the original content, since the other tests of the suite expect it.
    WriteFile(*root_ / "static/js/app.js", "console.log('app');\n");
}

}  // namespace
