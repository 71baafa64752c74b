// gzip over real HTTP: API answers and files, with and without
// Accept-Encoding, and what Vary, ETag, ranges, HEAD and 304 say about it.

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "support/database.hpp"
#include "support/http_client.hpp"
#include "support/process.hpp"
#include "support/server.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::Get;
using testing_support::HttpResponse;
using testing_support::RawExchange;
using testing_support::SendJson;
using testing_support::TestDatabase;
using Headers = std::vector<std::pair<std::string, std::string>>;

// The bytes a gzip body decodes to; "<not gzip>" when it does not decode.
std::string Gunzip(const std::string& data) {
    // The unique_ptr frees the decompressor on both returns, including the early "<not gzip>" one.
    std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> d(libdeflate_alloc_decompressor(),
                                                                                        &libdeflate_free_decompressor);
    // The output room is 40 times the input or 1 MiB, whichever is larger. A 10 KB body gets 1 MiB
    // because 400 KB is smaller. A body that would decode to more than this room fails and reads
    // as "<not gzip>".
    std::string out(std::max<std::size_t>(data.size() * 40, 1 << 20), '\0');
    std::size_t length = 0;
    // Any result other than success, a too-small buffer included, gives the marker rather than
    // partial bytes.
    if (libdeflate_gzip_decompress(d.get(), data.data(), data.size(), out.data(), out.size(), &length) !=
        LIBDEFLATE_SUCCESS)
        return "<not gzip>";
    // The buffer was zero-filled to its full room; cutting it to the decoded length lets the
    // result compare equal to the original text.
    out.resize(length);
    return out;
}

// Builds the same JavaScript on every call, so tests can compare server bodies against a fresh
// copy. The loop stops at the first line that takes the text to 20000 bytes or past it. The text
// is long and repetitive, so it compresses well.
std::string Script() {
    std::string js;
    for (int i = 0; js.size() < 20000; ++i)
        js += "function f" + std::to_string(i) + "() { return " + std::to_string(i) + "; }\n";
    return js;
}

class CompressionTest : public testing::Test {
  protected:
    // Lays out a temporary site: index.html at the root, and static/ holding a large script, a CSS
    // file under a kilobyte, and a 4096-byte PNG.
    static void SetUpTestSuite() {
        root_ = std::make_unique<fs::path>(testing_support::MakeTempDir("wo-gzip"));
        fs::create_directories(*root_ / "backend");
        fs::create_directories(*root_ / "static");
        Write("index.html", "<html>main page</html>");
        Write("static/app.js", Script());
        Write("static/small.css", "body { margin: 0 }\n");
        Write("static/photo.png", std::string(4096, 'x'));
        // The server's working directory is root/backend, and the site files sit beside it under
        // root.
        server_ = std::make_unique<testing_support::ServerProcess>(
            testing_support::ServerOptions{testing_support::DefaultServerEnv(), (*root_ / "backend").string()});
    }
    // The server is stopped before its directory is removed.
    static void TearDownTestSuite() {
        server_.reset();
        fs::remove_all(*root_);
    }
    static void Write(const std::string& name, const std::string& content) {
        // The file is truncated so that a rewrite replaces all the old bytes. Binary mode keeps
        // the bytes exact.
        std::ofstream(*root_ / name, std::ios::binary | std::ios::trunc) << content;
    }
    static std::string RawHead(const std::string& target, const std::string& extra) {
        // Connection: close ends the exchange once the server closes. Each header in extra must
        // end with CRLF, because the request's own CRLF follows it.
        return RawExchange("HEAD " + target + " HTTP/1.1\r\nHost: localhost\r\n" + extra + "Connection: close\r\n\r\n");
    }

    // Held through unique_ptr so that they are built in SetUpTestSuite and shared by every test of
    // the suite.
    static inline std::unique_ptr<fs::path> root_;
    static inline std::unique_ptr<testing_support::ServerProcess> server_;
};

TEST_F(CompressionTest, ApiAnswersOfAKilobyteOrMoreAreGzippedWhenAccepted) {
    TestDatabase::Get().Reset();
    for (int i = 0; i < 30; ++i) {
        auto r = SendJson("POST", "/api/register",
                          R"({"name":"member)" + std::to_string(i) + R"(","password":"Secret123"})");
        ASSERT_EQ(r.status, 201) << r.body;
    }
    // Without Accept-Encoding the body is the reference, sent with neither Content-Encoding nor
    // Vary.
    auto identity = Get("/api/members");
    ASSERT_EQ(identity.status, 200);
    ASSERT_GE(identity.body.size(), 1024u);
    EXPECT_FALSE(identity.HasHeader("Content-Encoding"));
    EXPECT_FALSE(identity.HasHeader("Vary"));

    struct Case {
        std::string acceptEncoding;
        bool gzip;
    };
    // Names and q are matched case-insensitively, and any q above zero accepts gzip. "*" accepts
    // unless its q is 0, and an explicit gzip;q=0 overrides "*". A q outside 0 to 1, such as 2,
    // does not count as acceptance.
    const Case cases[] = {
        {"gzip", true},
        {"gzip, deflate, br", true},
        {"br;q=1.0, gzip;q=0.5", true},
        {"*", true},
        {"GZIP;Q=0.001", true},
        {"gzip;q=0", false},
        {"gzip;q=0.000", false},
        {"*;q=0", false},
        {"br, *;q=0", false},
        {"identity", false},
        {"gzip;q=2", false},
        {"*, gzip;q=0", false},
    };
    for (const auto& t : cases) {
        auto r = Get("/api/members", {{"Accept-Encoding", t.acceptEncoding}});
        ASSERT_EQ(r.status, 200) << t.acceptEncoding;
        if (t.gzip) {
            EXPECT_EQ(r.Header("Content-Encoding"), "gzip") << t.acceptEncoding;
            EXPECT_EQ(r.Header("Vary"), "Accept-Encoding") << t.acceptEncoding;
            // The gzip body must be smaller than the plain one and decode to exactly the same
            // bytes.
            EXPECT_LT(r.body.size(), identity.body.size());
            EXPECT_EQ(Gunzip(r.body), identity.body) << t.acceptEncoding;
        } else {
            EXPECT_FALSE(r.HasHeader("Content-Encoding")) << t.acceptEncoding;
            EXPECT_EQ(r.body, identity.body) << t.acceptEncoding;
        }
    }

    // Below a kilobyte nothing changes, Accept-Encoding or not.
    auto small = Get("/api/nothing-here", {{"Accept-Encoding", "gzip"}});
    // Accept-Encoding makes no difference to this small answer: no encoding, no Vary, and the same
    // body.
    EXPECT_FALSE(small.HasHeader("Content-Encoding"));
    EXPECT_FALSE(small.HasHeader("Vary"));
    EXPECT_EQ(small.body, Get("/api/nothing-here").body);
}

TEST_F(CompressionTest, FilesHaveAGzipFormWithItsOwnETagAndRangesComeFromTheFileAsItIs) {
    const std::string js = Script();
    auto identity = Get("/static/app.js");
    ASSERT_EQ(identity.status, 200);
    EXPECT_EQ(identity.body, js);
    EXPECT_FALSE(identity.HasHeader("Vary"));
    EXPECT_FALSE(identity.HasHeader("Content-Encoding"));
    // The plain form's ETag, compared against the gzip form's and reused for the conditional
    // requests below.
    const std::string etag = identity.Header("ETag");

    auto gzip = Get("/static/app.js", {{"Accept-Encoding", "gzip, br"}});
    ASSERT_EQ(gzip.status, 200);
    EXPECT_EQ(gzip.Header("Content-Encoding"), "gzip");
    EXPECT_EQ(gzip.Header("Vary"), "Accept-Encoding");
    EXPECT_EQ(gzip.Header("Content-Type"), identity.Header("Content-Type"));
    EXPECT_EQ(Gunzip(gzip.body), js);
    const std::string gzipETag = gzip.Header("ETag");
    // The gzip form carries its own tag. Asking twice gives the same bytes, so the form does not
    // change from one request to the next.
    EXPECT_NE(gzipETag, etag);
    EXPECT_EQ(Get("/static/app.js", {{"Accept-Encoding", "gzip"}}).body, gzip.body);

    // HEAD announces the length of the form GET would send.
    std::string head = RawHead("/static/app.js", "Accept-Encoding: gzip\r\n");
    // CRLF on both sides of the value keeps a longer length that starts with the same digits from
    // matching.
    EXPECT_NE(head.find("\r\nContent-Length: " + std::to_string(gzip.body.size()) + "\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nContent-Encoding: gzip\r\n"), std::string::npos) << head;
    // A HEAD answer ends right after its headers, with no body.
    EXPECT_TRUE(head.ends_with("\r\n\r\n"));
    head = RawHead("/static/app.js", "");
    EXPECT_NE(head.find("\r\nContent-Length: " + std::to_string(js.size()) + "\r\n"), std::string::npos) << head;
    EXPECT_EQ(head.find("Content-Encoding"), std::string::npos) << head;

    // Each tag validates its own form only.
    auto notModified = Get("/static/app.js", {{"Accept-Encoding", "gzip"}, {"If-None-Match", gzipETag}});
    // The gzip tag with gzip accepted gives 304, and the answer still carries that tag and Vary.
    EXPECT_EQ(notModified.status, 304);
    EXPECT_EQ(notModified.Header("ETag"), gzipETag);
    EXPECT_EQ(notModified.Header("Vary"), "Accept-Encoding");
    EXPECT_EQ(Get("/static/app.js", {{"If-None-Match", etag}}).status, 304);
    auto changedForm = Get("/static/app.js", {{"If-None-Match", gzipETag}});
    // The gzip tag sent without Accept-Encoding does not match the plain form, so the full plain
    // body comes back.
    EXPECT_EQ(changedForm.status, 200);
    EXPECT_EQ(changedForm.body, js);
    EXPECT_EQ(Get("/static/app.js", {{"Accept-Encoding", "gzip"}, {"If-None-Match", etag}}).status, 200);

    // Ranges: bytes of the file itself, whatever the request accepts.
    auto range = Get("/static/app.js", {{"Accept-Encoding", "gzip"}, {"Range", "bytes=100-199"}});
    // bytes=100-199 is inclusive, so it covers 100 bytes of the file on disk, sent with the plain
    // ETag and no encoding even though gzip was accepted.
    EXPECT_EQ(range.status, 206);
    EXPECT_EQ(range.body, js.substr(100, 100));
    EXPECT_FALSE(range.HasHeader("Content-Encoding"));
    EXPECT_EQ(range.Header("ETag"), etag);
    EXPECT_EQ(Get("/static/app.js", {{"Range", "bytes=100-199"}}).body, js.substr(100, 100));

    // q=0 refuses gzip.
    auto refused = Get("/static/app.js", {{"Accept-Encoding", "gzip;q=0"}});
    // gzip;q=0 gets the plain body and plain tag.
    EXPECT_EQ(refused.body, js);
    EXPECT_FALSE(refused.HasHeader("Content-Encoding"));
    EXPECT_EQ(refused.Header("ETag"), etag);

    // Small files and images go out as they are.
    for (const char* name : {"/static/small.css", "/static/photo.png"}) {
        // small.css is under a kilobyte, and photo.png, though 4096 bytes, is an image. Neither is
        // gzipped.
        auto r = Get(name, {{"Accept-Encoding", "gzip"}});
        EXPECT_EQ(r.status, 200) << name;
        EXPECT_FALSE(r.HasHeader("Content-Encoding")) << name;
        EXPECT_EQ(r.body, Get(name).body) << name;
    }
}

TEST_F(CompressionTest, ARewrittenFileGetsANewGzipForm) {
    const std::string before = Script();
    // Confirms first that the gzip form decodes to the original, so the later check sees a change
    // rather than a first build.
    ASSERT_EQ(Gunzip(Get("/static/app.js", {{"Accept-Encoding", "gzip"}}).body), before);
    // The extra line changes both the content and the size of the file.
    const std::string after = before + "// one more line, and a different size\n";
    Write("static/app.js", after);
    auto r = Get("/static/app.js", {{"Accept-Encoding", "gzip"}});
    EXPECT_EQ(Gunzip(r.body), after);
    // Puts the original back so that other tests in the suite see the script they expect.
    Write("static/app.js", before);
}

}  // namespace
