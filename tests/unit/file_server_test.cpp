/*
 * Exercises static file serving in platform::http. ServeFile answers for one path on disk.
 * ServeFromFolder maps a mounted URL prefix onto a folder and hands misses to a fall-through
 * handler. ParseRange and CleanAbsolutePath are also checked directly. The fixture creates a fresh
 * temporary folder for each test and stamps every file with one fixed modification time, so
 * Last-Modified and date conditions are predictable. Requests are built as Contexts by hand, and
 * each test checks status, headers and body across reads, path refusal, redirects, content type,
 * conditional requests, byte ranges, HEAD and the mount.
 */
#include "platform/http/file_server.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/http/byte_ranges.hpp"
#include "platform/http/http_date.hpp"

namespace {

using namespace std::string_literals;
using platform::http::Context;
using platform::http::Header;
namespace fs = std::filesystem;

constexpr std::time_t kModified = 1700000000;  // Tue, 14 Nov 2023 22:13:20 GMT
// The same instant in HTTP date form; Last-Modified must print exactly this.
constexpr const char* kModifiedText = "Tue, 14 Nov 2023 22:13:20 GMT";
// One second before the modification time, to test the side of date comparisons where the file
// counts as changed.
constexpr const char* kEarlier = "Tue, 14 Nov 2023 22:13:19 GMT";
// One second after, to test the side where the file counts as unchanged.
constexpr const char* kLater = "Tue, 14 Nov 2023 22:13:21 GMT";
// Twenty distinct characters make every slice recognizable; for example, bytes 15- gives "fghij".
const std::string kDigits = "0123456789abcdefghij";  // 20 bytes
const std::string kMainPage = "<!doctype html><title>main</title>\n";

// A folder laid out like the frontend next to the backend's working folder:
//   index.html  secret.txt  digits.txt  empty.txt
//   static/app.js  static/style.css  static/logo (PNG bytes)  static/notes
//   static/blob  static/img/ (no index)  static/docs/index.html
class FileServerTest : public testing::Test {
  protected:
    // mkdtemp replaces the XXXXXX inside the buffer itself, so pattern then holds the new folder's
    // name. The ASSERT ends SetUp if the folder could not be made.
    void SetUp() override {
        char pattern[] = "/tmp/file_server_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        // create_directories also creates the static folder above img.
        fs::create_directories(root_ / "static/img");
        fs::create_directories(root_ / "static/docs");
        Write("index.html", kMainPage);
        Write("secret.txt", "top secret\n");
        Write("digits.txt", kDigits);
        Write("empty.txt", "");
        Write("static/app.js", "console.log(1);\n");
        Write("static/style.css", "body{}\n");
        // The s suffix makes a std::string that keeps the embedded zero bytes; a plain literal
        // would be cut at the first \0.
        Write("static/logo", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s);
        Write("static/notes", "just some words\n");
        Write("static/blob", "\x01\x02\x03\x04"s);
        Write("static/docs/index.html", "<p>docs</p>\n");
        // The folder's own time is stamped as well, because the listing test with
        // If-Modified-Since compares against it.
        fs::last_write_time(root_ / "static/img", FileTime(kModified));
    }

    // remove_all also takes away the links, FIFOs and extra folders that single tests add.
    void TearDown() override { fs::remove_all(root_); }

    // Converts epoch seconds to the filesystem clock by way of system_clock.
    static fs::file_time_type FileTime(std::time_t seconds) {
        return fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(seconds));
    }

    void Write(const std::string& relative, const std::string& content) {
        // The temporary stream is flushed and closed at the end of this statement, so the
        // timestamp set next is not overwritten by a pending write.
        std::ofstream(root_ / relative, std::ios::binary) << content;
        // Every rewrite, including those inside tests, puts the time back to kModified. A changed
        // answer after a rewrite therefore cannot come from the time alone.
        fs::last_write_time(root_ / relative, FileTime(kModified));
    }

    std::string PathOf(const std::string& relative) const { return (root_ / relative).string(); }

    // A request context as the engine would hand it over; target may carry a query.
    static std::unique_ptr<Context> Request(const std::string& method, const std::string& target,
                                            std::vector<Header> headers = {}) {
        // Heap-allocated so the helpers can return it by pointer.
        auto c = std::make_unique<Context>();
        auto& req = c->MutableReq();
        req.method = method;
        req.target = target;
        // Splits the target at the first '?'. For example, "/static/style.css?v=3" gives path
        // "/static/style.css" and rawQuery "v=3". With no '?', substr keeps the whole target and
        // rawQuery stays empty.
        auto q = target.find('?');
        req.path = target.substr(0, q);
        if (q != std::string::npos) req.rawQuery = target.substr(q + 1);
        req.headers = std::move(headers);
        return c;
    }

    std::unique_ptr<Context> ServeFile(const std::string& method, const std::string& target, const std::string& file,
                                       std::vector<Header> headers = {}) {
        // The request target and the file on disk are independent, so a test can pair any URL with
        // any file.
        auto c = Request(method, target, std::move(headers));
        platform::http::ServeFile(*c, PathOf(file));
        return c;
    }

    // The mount "/static" over <root>/static; a tail that cannot be opened
    // gets the main page, as the server's fall-through handler answers.
    std::unique_ptr<Context> ServeStatic(const std::string& method, const std::string& target,
                                         std::vector<Header> headers = {}, const std::string& prefix = "/static") {
        auto c = Request(method, target, std::move(headers));
        // The tail is what the router would bind as filepath; "/static/app.js" with prefix
        // "/static" gives "/app.js". The path must begin with the prefix.
        std::string tail = c->Req().path.substr(prefix.size());
        c->Params().push_back({"filepath", tail});
        // Reset on each call, so a status left by an earlier call in the same test is not mistaken
        // for this one.
        fallThroughStatus_ = 0;
        // The fall-through records the status that was already set when it ran, then serves the
        // main page on the same context.
        platform::http::ServeFromFolder(*c, prefix, PathOf("static"), [this](Context& fc) {
            fallThroughStatus_ = fc.StatusCode();
            platform::http::ServeFile(fc, PathOf("index.html"));
        });
        return c;
    }

    fs::path root_;
    int fallThroughStatus_ = 0;  // status seen by the fall-through; 0 when it did not run
};

// Copies the header into a string so it outlives the context; ETagOf(*ServeFile(...)) destroys
// that context at the end of the statement.
std::string ETagOf(const Context& c) { return std::string(c.ResponseHeader("ETag")); }

// ---- single files ----

TEST_F(FileServerTest, ServesTheFileWithTypeValidatorsAndRanges) {
    auto c = ServeFile("GET", "/", "index.html");
    EXPECT_EQ(c->StatusCode(), 200);
    EXPECT_EQ(c->Resp().body, kMainPage);
    EXPECT_EQ(c->ResponseHeader("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(c->ResponseHeader("Last-Modified"), kModifiedText);
    EXPECT_EQ(c->ResponseHeader("Accept-Ranges"), "bytes");
    EXPECT_FALSE(ETagOf(*c).empty());
    // A GET keeps its body; only HEAD sets suppressBody.
    EXPECT_FALSE(c->Resp().suppressBody);
    EXPECT_TRUE(c->Written());
}

TEST_F(FileServerTest, ETagChangesWhenTheFileChanges) {
    std::string before = ETagOf(*ServeFile("GET", "/", "digits.txt"));
    // An unchanged file yields the same tag on every request.
    EXPECT_EQ(before, ETagOf(*ServeFile("GET", "/", "digits.txt")));
    // Appending "k" changes the content and the size while the time stays kModified.
    Write("digits.txt", kDigits + "k");
    EXPECT_NE(before, ETagOf(*ServeFile("GET", "/", "digits.txt")));
}

TEST_F(FileServerTest, FilesAreReadAfreshOnEveryRequest) {
    EXPECT_EQ(ServeFile("GET", "/", "index.html")->Resp().body, kMainPage);
    // Nothing is kept between calls, so the second request sees the new content.
    Write("index.html", "replaced");
    EXPECT_EQ(ServeFile("GET", "/", "index.html")->Resp().body, "replaced");
}

TEST_F(FileServerTest, RefusesDotDotAndRedirectsIndexHtml) {
    struct Case {
        std::string target;
        int status;
        std::string location;
        std::string body;
    };
    // The first three cases share one answer: a ".." segment, found after splitting on / or
    // backslash, is refused with 400. A target ending in index.html is redirected to "./", and any
    // query string is kept.
    const Case cases[] = {
        {"/a/../kaizen.html", 400, "", "invalid URL path\n"},
        {"/..", 400, "", "invalid URL path\n"},
        {"/a\\..\\b", 400, "", "invalid URL path\n"},
        {"/index.html", 301, "./", ""},
        {"/index.html?tab=2&x=y", 301, "./?tab=2&x=y", ""},
        {"/src/index.html", 301, "./", ""},
        {"/a..b/c", 200, "", kMainPage},  // ".." inside a name is no segment
    };
    for (const auto& t : cases) {
        // The file served is always index.html; only the request target changes, so each outcome
        // comes from the path checks alone.
        auto c = ServeFile("GET", t.target, "index.html");
        EXPECT_EQ(c->StatusCode(), t.status) << t.target;
        EXPECT_EQ(c->ResponseHeader("Location"), t.location) << t.target;
        EXPECT_EQ(c->Resp().body, t.body) << t.target;
        // Refusals are plain text marked nosniff.
        if (t.status == 400) {
            EXPECT_EQ(c->ResponseHeader("Content-Type"), "text/plain; charset=utf-8");
            EXPECT_EQ(c->ResponseHeader("X-Content-Type-Options"), "nosniff");
        }
    }
}

TEST_F(FileServerTest, FileThatCannotBeOpenedGetsPlainTextStatus) {
    // A missing file gives a plain-text 404.
    auto missing = ServeFile("GET", "/kaizen", "kaizen.html");
    EXPECT_EQ(missing->StatusCode(), 404);
    EXPECT_EQ(missing->Resp().body, "404 page not found\n");
    EXPECT_EQ(missing->ResponseHeader("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(missing->ResponseHeader("X-Content-Type-Options"), "nosniff");
    // No Last-Modified, since there was no file whose time could be read.
    EXPECT_FALSE(missing->HasResponseHeader("Last-Modified"));

    // A path through a regular file as if it were a folder does not exist either.
    EXPECT_EQ(ServeFile("GET", "/x", "index.html/x")->StatusCode(), 404);

    // Any other failure to open: a link that points at itself.
    fs::create_symlink(root_ / "loop", root_ / "loop");
    // A link that points at itself fails with an error other than not-found, and that error maps
    // to 500.
    auto broken = ServeFile("GET", "/loop", "loop");
    EXPECT_EQ(broken->StatusCode(), 500);
    EXPECT_EQ(broken->Resp().body, "500 Internal Server Error\n");
    EXPECT_EQ(broken->ResponseHeader("X-Content-Type-Options"), "nosniff");

    // GTEST_SKIP ends the test here, so the checks above still count when running as root.
    if (geteuid() == 0) GTEST_SKIP() << "root reads files regardless of their mode";
    // With no permission bits, opening fails as denied, and that maps to 403.
    fs::permissions(root_ / "secret.txt", fs::perms::none);
    auto denied = ServeFile("GET", "/secret", "secret.txt");
    EXPECT_EQ(denied->StatusCode(), 403);
    EXPECT_EQ(denied->Resp().body, "403 Forbidden\n");
    EXPECT_EQ(denied->ResponseHeader("X-Content-Type-Options"), "nosniff");
}

TEST_F(FileServerTest, NonRegularFilesAreNotServed) {
    // The ASSERT stops the test if the FIFO cannot be created.
    ASSERT_EQ(mkfifo(PathOf("pipe").c_str(), 0600), 0);
    // Opening a FIFO for reading would block until a writer comes; it must not.
    auto c = ServeFile("GET", "/pipe", "pipe");
    // A FIFO is refused with the same 403 as an unreadable file.
    EXPECT_EQ(c->StatusCode(), 403);
}

TEST_F(FileServerTest, HeadAnnouncesTheLengthOfTheAnswerWithoutReadingTheBody) {
    struct Case {
        std::string range;
        int status;
    };
    // One case for each kind of answer: whole file, single range, multipart, and unsatisfiable
    // (byte 50 lies past the 20-byte file).
    const Case cases[] = {{"", 200}, {"bytes=0-4", 206}, {"bytes=0-1,5-9", 206}, {"bytes=50-", 416}};
    for (const auto& t : cases) {
        std::vector<Header> headers;
        if (!t.range.empty()) headers.push_back({"Range", t.range});
        auto get = ServeFile("GET", "/", "digits.txt", headers);
        auto head = ServeFile("HEAD", "/", "digits.txt", headers);
        EXPECT_EQ(head->StatusCode(), t.status) << t.range;
        EXPECT_EQ(get->StatusCode(), t.status) << t.range;
        EXPECT_TRUE(head->Resp().suppressBody) << t.range;
        // Only the first 20 characters are compared, which is exactly "multipart/byteranges". Each
        // request may pick its own boundary after that point.
        EXPECT_EQ(head->ResponseHeader("Content-Type").substr(0, 20),
                  get->ResponseHeader("Content-Type").substr(0, 20));
        EXPECT_EQ(head->ResponseHeader("Content-Range"), get->ResponseHeader("Content-Range")) << t.range;
        // Either the announced length or the body the engine measures.
        std::string announced(head->ResponseHeader("Content-Length"));
        // When HEAD announces no Content-Length, the engine would measure the body instead, so the
        // body's size stands in.
        if (announced.empty()) announced = std::to_string(head->Resp().body.size());
        EXPECT_EQ(announced, std::to_string(get->Resp().body.size())) << t.range;
    }

    // An error answer to HEAD also suppresses its body.
    auto missing = ServeFile("HEAD", "/", "nothing.html");
    EXPECT_EQ(missing->StatusCode(), 404);
    EXPECT_TRUE(missing->Resp().suppressBody);
}

TEST_F(FileServerTest, ContentTypeFallsBackToSniffing) {
    struct Case {
        std::string file;
        std::string_view type;
    };
    // logo, notes and blob have no extension, so their types must come from their bytes. The .js
    // and .css types come from the extension, and the empty file ends up as text/plain.
    const Case cases[] = {
        {"static/logo", "image/png"},
        {"static/notes", "text/plain; charset=utf-8"},
        {"static/blob", "application/octet-stream"},
        {"static/app.js", "text/javascript; charset=utf-8"},
        {"static/style.css", "text/css; charset=utf-8"},
        {"empty.txt", "text/plain; charset=utf-8"},
    };
    for (const auto& t : cases) {
        auto c = ServeFile("GET", "/f", t.file);
        EXPECT_EQ(c->StatusCode(), 200) << t.file;
        EXPECT_EQ(c->ResponseHeader("Content-Type"), t.type) << t.file;
    }
    // An unknown extension falls back to sniffing, which skips the leading spaces before the
    // doctype.
    Write("page.unknownext", "  <!DOCTYPE html><p>x");
    EXPECT_EQ(ServeFile("GET", "/f", "page.unknownext")->ResponseHeader("Content-Type"), "text/html; charset=utf-8");
}

// ---- conditional requests ----

TEST_F(FileServerTest, ConditionalRequests) {
    // The tag from a plain GET is the file's current tag in every case below.
    const std::string etag = ETagOf(*ServeFile("GET", "/", "digits.txt"));
    // The tag must be quoted, so that "W/" plus the tag forms a well-formed weak tag.
    ASSERT_TRUE(etag.starts_with('"')) << etag;
    const std::string weak = "W/" + etag;
    struct Case {
        std::string name;
        std::string method;
        std::vector<Header> headers;
        int status;
    };
    // The order these cases pin down is as follows. If-Match comes first, compares strongly, and
    // fails with 412 on any method. If-Unmodified-Since counts only when If-Match is absent. Next,
    // If-None-Match compares weakly and gives 304 on GET or HEAD, 412 otherwise. If-Modified-Since
    // counts only for GET or HEAD and only without If-None-Match. Unparsable dates are ignored.
    const std::vector<Case> cases = {
        {"no condition", "GET", {}, 200},
        {"If-None-Match own tag", "GET", {{"If-None-Match", etag}}, 304},
        {"If-None-Match own tag on HEAD", "HEAD", {{"If-None-Match", etag}}, 304},
        {"If-None-Match own tag on POST", "POST", {{"If-None-Match", etag}}, 412},
        {"If-None-Match weak form matches", "GET", {{"If-None-Match", weak}}, 304},
        {"If-None-Match in a list", "GET", {{"If-None-Match", "\"other\", " + etag}}, 304},
        {"If-None-Match star", "GET", {{"If-None-Match", "*"}}, 304},
        {"If-None-Match other tag", "GET", {{"If-None-Match", "\"other\""}}, 200},
        {"If-None-Match malformed", "GET", {{"If-None-Match", "no-quotes"}}, 200},
        {"If-Modified-Since exact", "GET", {{"If-Modified-Since", kModifiedText}}, 304},
        {"If-Modified-Since later", "GET", {{"If-Modified-Since", kLater}}, 304},
        {"If-Modified-Since earlier", "GET", {{"If-Modified-Since", kEarlier}}, 200},
        {"If-Modified-Since asctime form", "GET", {{"If-Modified-Since", "Tue Nov 14 22:13:20 2023"}}, 304},
        {"If-Modified-Since unparsable", "GET", {{"If-Modified-Since", "yesterday"}}, 200},
        {"If-Modified-Since ignored on POST", "POST", {{"If-Modified-Since", kLater}}, 200},
        {"If-None-Match decides before If-Modified-Since",
         "GET",
         {{"If-None-Match", "\"other\""}, {"If-Modified-Since", kLater}},
         200},
        {"If-Match own tag", "GET", {{"If-Match", etag}}, 200},
        {"If-Match star", "GET", {{"If-Match", "*"}}, 200},
        {"If-Match other tag", "GET", {{"If-Match", "\"other\""}}, 412},
        {"If-Match compares strongly", "GET", {{"If-Match", weak}}, 412},
        {"If-Match on PUT", "PUT", {{"If-Match", "\"other\""}}, 412},
        {"If-Unmodified-Since exact", "GET", {{"If-Unmodified-Since", kModifiedText}}, 200},
        {"If-Unmodified-Since earlier", "GET", {{"If-Unmodified-Since", kEarlier}}, 412},
        {"If-Unmodified-Since unparsable", "GET", {{"If-Unmodified-Since", "soon"}}, 200},
        {"If-Match decides before If-Unmodified-Since",
         "GET",
         {{"If-Match", etag}, {"If-Unmodified-Since", kEarlier}},
         200},
        {"failed If-Match wins over If-None-Match", "GET", {{"If-Match", "\"x\""}, {"If-None-Match", etag}}, 412},
        {"If-Match passes then If-None-Match", "GET", {{"If-Match", etag}, {"If-None-Match", etag}}, 304},
    };
    for (const auto& t : cases) {
        auto c = ServeFile(t.method, "/", "digits.txt", t.headers);
        EXPECT_EQ(c->StatusCode(), t.status) << t.name;
        // Any 200 must carry the whole file.
        if (t.status == 200) {
            EXPECT_EQ(c->Resp().body, kDigits) << t.name;
        }
        // A 304 or 412 carries neither a body nor a Content-Type.
        if (t.status == 304 || t.status == 412) {
            EXPECT_TRUE(c->Resp().body.empty()) << t.name;
            EXPECT_FALSE(c->HasResponseHeader("Content-Type")) << t.name;
        }
        // A 304 still repeats both validators, so the client can refresh its cached copy.
        if (t.status == 304) {
            EXPECT_EQ(c->ResponseHeader("ETag"), etag) << t.name;
            EXPECT_EQ(c->ResponseHeader("Last-Modified"), kModifiedText) << t.name;
        }
    }
}

// ---- ranges ----

TEST_F(FileServerTest, ByteRanges) {
    struct Case {
        std::string range;
        int status;
        std::string contentRange;  // "" when absent
        std::string body;
    };
    const Case cases[] = {
        {"bytes=0-4", 206, "bytes 0-4/20", "01234"},
        {"bytes=5-5", 206, "bytes 5-5/20", "5"},
        {"bytes=15-", 206, "bytes 15-19/20", "fghij"},
        {"bytes=-3", 206, "bytes 17-19/20", "hij"},
        {"bytes=-50", 206, "bytes 0-19/20", kDigits},
        {"bytes=5-100", 206, "bytes 5-19/20", "56789abcdefghij"},
        {"bytes= 2-3 ", 206, "bytes 2-3/20", "23"},
        {"Bytes=2-3", 206, "bytes 2-3/20", "23"},
        {"bytes=0-1,30-40", 206, "bytes 0-1/20", "01"},  // the unsatisfiable one is dropped
        {"bytes=20-", 416, "bytes */20", "invalid range: failed to overlap\n"},
        {"bytes=20-30,40-", 416, "bytes */20", "invalid range: failed to overlap\n"},
        {"bytes=-0", 416, "bytes */20", "invalid range: failed to overlap\n"},
        // malformed or foreign: ignored, the whole file
        {"bytes=5-2", 200, "", kDigits},
        {"bytes=abc", 200, "", kDigits},
        {"bytes=", 200, "", kDigits},
        {"bytes=1-2,x", 200, "", kDigits},
        {"bytes=-", 200, "", kDigits},
        {"bytes=+1-2", 200, "", kDigits},
        {"bytes=99999999999999999999-", 200, "", kDigits},
        {"items=0-1", 200, "", kDigits},
        {"0-1", 200, "", kDigits},
        // together more than the file, overlapping, or too many: the whole file
        {"bytes=0-15,5-19", 200, "", kDigits},
        {"bytes=0-,0-", 200, "", kDigits},
        {"bytes=0-4,4-6", 200, "", kDigits},
        {"bytes=6-8,-15", 200, "", kDigits},
        {"bytes=0-0,1-1,2-2,3-3,4-4,5-5,6-6,7-7,8-8,9-9,10-10,11-11,12-12,13-13,14-14,15-15,16-16", 200, "", kDigits},
    };
    // Every answer, including 416 and the ignored ranges, keeps Accept-Ranges and the file's own
    // type.
    for (const auto& t : cases) {
        auto c = ServeFile("GET", "/", "digits.txt", {{"Range", t.range}});
        EXPECT_EQ(c->StatusCode(), t.status) << t.range;
        EXPECT_EQ(c->ResponseHeader("Content-Range"), t.contentRange) << t.range;
        EXPECT_EQ(c->Resp().body, t.body) << t.range;
        EXPECT_EQ(c->ResponseHeader("Accept-Ranges"), "bytes") << t.range;
        EXPECT_EQ(c->ResponseHeader("Content-Type"), "text/plain; charset=utf-8") << t.range;
    }
}

TEST_F(FileServerTest, SeveralRangesMakeAMultipartBody) {
    // A space after a comma is accepted, and -2 resolves to bytes 18-19.
    auto c = ServeFile("GET", "/", "digits.txt", {{"Range", "bytes=0-1, 3-5,-2,7-8"}});
    ASSERT_EQ(c->StatusCode(), 206);
    // With several parts, each Content-Range moves into the body instead of the header.
    EXPECT_FALSE(c->HasResponseHeader("Content-Range"));
    std::string type(c->ResponseHeader("Content-Type"));
    const std::string prefix = "multipart/byteranges; boundary=";
    ASSERT_TRUE(type.starts_with(prefix)) << type;
    std::string boundary = type.substr(prefix.size());
    // The boundary must be at least 16 characters.
    ASSERT_GE(boundary.size(), 16u);
    // Each part is "--", the boundary, the file's type and its range as part headers, a blank
    // line, then the data. Parts are joined by CRLF, and the closing boundary ends with "--".
    auto part = [&](const std::string& range, const std::string& data) {
        return "--" + boundary + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Range: bytes " + range +
               "/20\r\n\r\n" + data;
    };
    // Each range as asked, in the order asked.
    std::string expected = part("0-1", "01") + "\r\n" + part("3-5", "345") + "\r\n" + part("18-19", "ij") + "\r\n" +
                           part("7-8", "78") + "\r\n--" + boundary + "--\r\n";
    EXPECT_EQ(c->Resp().body, expected);
}

TEST_F(FileServerTest, IfRangeDecidesBetweenPartAndWhole) {
    const std::string etag = ETagOf(*ServeFile("GET", "/", "digits.txt"));
    struct Case {
        std::string ifRange;
        int status;
    };
    const Case cases[] = {
        {etag, 206},          {"\"other\"", 200}, {"W/" + etag, 200},  // weak tags never validate a range
        {kModifiedText, 206}, {kLater, 200},                           // only the exact modification time validates
        {"garbage", 200},
    };
    for (const auto& t : cases) {
        // The 0-4 range is honoured only when If-Range validates; otherwise the answer is the
        // whole file with 200, never 412.
        auto c = ServeFile("GET", "/", "digits.txt", {{"Range", "bytes=0-4"}, {"If-Range", t.ifRange}});
        EXPECT_EQ(c->StatusCode(), t.status) << t.ifRange;
        EXPECT_EQ(c->Resp().body, t.status == 206 ? "01234" : kDigits) << t.ifRange;
    }
}

TEST_F(FileServerTest, RangesApplyOnlyWhereTheyAreDefined) {
    // An empty file has no range to satisfy; clients that always send one get the file.
    auto empty = ServeFile("GET", "/", "empty.txt", {{"Range", "bytes=0-10"}});
    // The answer is 200 with an empty body, not 416.
    EXPECT_EQ(empty->StatusCode(), 200);
    EXPECT_EQ(empty->Resp().body, "");
    // Range handling is defined for GET; other methods get the whole file.
    auto post = ServeFile("POST", "/", "digits.txt", {{"Range", "bytes=0-4"}});
    EXPECT_EQ(post->StatusCode(), 200);
    EXPECT_EQ(post->Resp().body, kDigits);
}

TEST(ParseRange, ClampsAndDropsAgainstTheSize) {
    using platform::http::ByteRange;
    using platform::http::ParseRange;
    using Kind = platform::http::RangeRequest::Kind;
    // Each ByteRange is a start and a length. "0-0" gives {0,1}, "-1" on 11 bytes gives {10,1},
    // and "5-6" gives {5,2}, kept in the order asked.
    auto r = ParseRange("bytes=0-0,-1,5-6", 11);
    ASSERT_EQ(r.kind, Kind::Partial);
    EXPECT_EQ(r.ranges, (std::vector<ByteRange>{{0, 1}, {10, 1}, {5, 2}}));
    // An end at the 64-bit maximum clamps to the size, and a suffix that large takes the whole
    // file from 0.
    EXPECT_EQ(ParseRange("bytes=0-18446744073709551615", 5).ranges, (std::vector<ByteRange>{{0, 5}}));
    EXPECT_EQ(ParseRange("bytes=-18446744073709551615", 5).ranges, (std::vector<ByteRange>{{0, 5}}));
    // Empty list elements are skipped; a list holding only commas means Whole, which ignores the
    // header.
    EXPECT_EQ(ParseRange("bytes=,,1-1,,", 5).ranges, (std::vector<ByteRange>{{1, 1}}));
    EXPECT_EQ(ParseRange("bytes=,", 5).kind, Kind::Whole);
    // A start equal to the size overlaps nothing.
    EXPECT_EQ(ParseRange("bytes=5-", 5).kind, Kind::Unsatisfiable);
    // Many ranges each as large as the file must not wrap the total around.
    std::string many = "bytes=0-";
    for (int i = 0; i < 100; ++i) many += ",0-";
    // 101 ranges of 2^62 bytes each add up to more than 2^64. A 64-bit sum would wrap, yet the
    // result must still count as larger than the file.
    EXPECT_EQ(ParseRange(many, std::uint64_t{1} << 62).kind, Kind::Whole);
    // At most kMaxRanges ranges, none overlapping another.
    std::string ranges = "bytes=0-0";
    // Builds kMaxRanges single-byte ranges at 0, 2, 4 and so on, none of them touching another.
    for (size_t i = 1; i < platform::http::kMaxRanges; ++i)
        ranges += "," + std::to_string(2 * i) + "-" + std::to_string(2 * i);
    EXPECT_EQ(ParseRange(ranges, 100).kind, Kind::Partial);
    // One range past the limit turns the answer into the whole file.
    EXPECT_EQ(ParseRange(ranges + ",90-90", 100).kind, Kind::Whole);
    // Ranges may come in any order; 0-10 shares byte 10 with 10-19, and that overlap alone makes
    // the whole file.
    EXPECT_EQ(ParseRange("bytes=10-19,0-9", 100).kind, Kind::Partial);
    EXPECT_EQ(ParseRange("bytes=10-19,0-10", 100).kind, Kind::Whole);
}

// ---- folders through ServeFile ----

TEST_F(FileServerTest, ServeFileOnAFolderRedirectsOrServesItsIndex) {
    // A folder named without its trailing slash is redirected, relative to its last segment.
    auto bare = ServeFile("GET", "/docs", "static/docs");
    EXPECT_EQ(bare->StatusCode(), 301);
    EXPECT_EQ(bare->ResponseHeader("Location"), "docs/");
    // With the slash, the folder's index.html is served instead of a listing.
    auto slash = ServeFile("GET", "/docs/", "static/docs");
    EXPECT_EQ(slash->StatusCode(), 200);
    EXPECT_EQ(slash->Resp().body, "<p>docs</p>\n");
}

// ---- the static mount ----

TEST_F(FileServerTest, StaticMountAnswers) {
    struct Case {
        std::string target;
        int status;
        std::string location;
        std::string contentType;
        std::string body;
        bool fallThrough = false;
    };
    // The folder answer for img/, for the mount root and for ./img/: an empty pre block, served
    // with 404.
    const std::string listing =
        "<!doctype html>\n<meta name=\"viewport\" content=\"width=device-width\">\n<pre>\n</pre>\n";
    const std::string html = "text/html; charset=utf-8";
    const std::string plain = "text/plain; charset=utf-8";
    // A file named with a trailing slash is sent back up to its name. A double slash and a "."
    // segment are cleaned before the lookup.
    const Case cases[] = {
        {"/static/app.js", 200, "", "text/javascript; charset=utf-8", "console.log(1);\n"},
        {"/static/style.css?v=3", 200, "", "text/css; charset=utf-8", "body{}\n"},
        {"/static/logo", 200, "", "image/png", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s},
        {"/static/img", 301, "img/", "", ""},
        {"/static/img?v=1", 301, "img/?v=1", "", ""},
        {"/static/img/", 404, "", html, listing},
        {"/static/", 404, "", html, listing},
        {"/static/docs", 301, "docs/", "", ""},
        {"/static/docs/", 200, "", html, "<p>docs</p>\n"},
        {"/static/docs/index.html", 301, "./", "", ""},
        {"/static/docs/index.html?a=b", 301, "./?a=b", "", ""},
        {"/static/app.js/", 301, "../app.js", "", ""},
        {"/static//app.js", 200, "", "text/javascript; charset=utf-8", "console.log(1);\n"},
        {"/static/./img/", 404, "", html, listing},
        // missing: the fall-through answers, as it would for the request's own path
        {"/static/missing.js", 200, "", html, kMainPage, true},
        {"/static/img/missing.png", 200, "", html, kMainPage, true},
        {"/static/docs/missing/index.html", 301, "./", "", "", true},
        // never outside the folder (the fall-through then refuses the ".." path)
        {"/static/../secret.txt", 400, "", plain, "invalid URL path\n", true},
        {"/static/../../etc/passwd", 400, "", plain, "invalid URL path\n", true},
        {"/static/img/../../secret.txt", 400, "", plain, "invalid URL path\n", true},
        {"/static/..\\secret.txt", 400, "", plain, "invalid URL path\n", true},
        {"/static/%2e%2e/secret.txt", 200, "", html, kMainPage, true},
        {"/static/app.js\0.png"s, 200, "", html, kMainPage, true},
    };
    // fallThrough marks the cases where the mount gave up. The main page then answers for the
    // request's own path, so a path ending in index.html is redirected, and a ".." path is refused
    // there rather than by the mount. An encoded %2e%2e or an embedded \0 is only a missing name.
    for (const auto& t : cases) {
        auto c = ServeStatic("GET", t.target);
        EXPECT_EQ(c->StatusCode(), t.status) << t.target;
        EXPECT_EQ(c->ResponseHeader("Location"), t.location) << t.target;
        EXPECT_EQ(c->ResponseHeader("Content-Type"), t.contentType) << t.target;
        EXPECT_EQ(c->Resp().body, t.body) << t.target;
        // The fall-through sees the status preset for a missing asset.
        EXPECT_EQ(fallThroughStatus_, t.fallThrough ? 404 : 0) << t.target;
    }
}

TEST_F(FileServerTest, StaticMountUnderALongerPrefix) {
    // Here the tail is "/img", so the redirect is again relative.
    auto c = ServeStatic("GET", "/src/static/img", {}, "/src/static");
    EXPECT_EQ(c->StatusCode(), 301);
    EXPECT_EQ(c->ResponseHeader("Location"), "img/");
    auto file = ServeStatic("GET", "/src/static/app.js", {}, "/src/static");
    EXPECT_EQ(file->StatusCode(), 200);
    EXPECT_EQ(file->Resp().body, "console.log(1);\n");
}

TEST_F(FileServerTest, StaticMountHeadRangesAndConditions) {
    auto head = ServeStatic("HEAD", "/static/app.js");
    EXPECT_EQ(head->StatusCode(), 200);
    EXPECT_TRUE(head->Resp().suppressBody);
    // 16 is the length of "console.log(1);\n".
    EXPECT_EQ(head->ResponseHeader("Content-Length"), "16");

    auto range = ServeStatic("GET", "/static/app.js", {{"Range", "bytes=-3"}});
    EXPECT_EQ(range->StatusCode(), 206);
    // The suffix -3 takes the last three bytes of app.js.
    EXPECT_EQ(range->Resp().body, ");\n");

    auto cached = ServeStatic("GET", "/static/app.js", {{"If-Modified-Since", kModifiedText}});
    EXPECT_EQ(cached->StatusCode(), 304);
    EXPECT_TRUE(cached->Resp().body.empty());

    auto listing = ServeStatic("GET", "/static/img/", {{"If-Modified-Since", kModifiedText}});
    // The folder answer also honours If-Modified-Since, against the time stamped on img in SetUp.
    EXPECT_EQ(listing->StatusCode(), 304);
}

TEST_F(FileServerTest, RedirectTargetsAreEscaped) {
    // The name holds a space, '?', '#', '%', a CRLF and a fake header line.
    const std::string name = "we ird?#%\r\nX-Evil: 1";
    fs::create_directories(root_ / "static" / name);
    auto c = std::make_unique<Context>();
    c->MutableReq().method = "GET";
    c->MutableReq().path = "/static/" + name;
    // Built by hand, because Request would split the name at its '?'.
    c->Params().push_back({"filepath", "/" + name});
    // The folder exists, so the fall-through must never run.
    platform::http::ServeFromFolder(*c, "/static", PathOf("static"), [](Context&) { FAIL() << "exists"; });
    EXPECT_EQ(c->StatusCode(), 301);
    // Each special character is percent-encoded, so the CRLF cannot begin a header and '?' and '#'
    // stay in the path; the trailing slash marks the folder redirect.
    EXPECT_EQ(c->ResponseHeader("Location"), "we%20ird%3F%23%25%0D%0AX-Evil:%201/");
}

TEST_F(FileServerTest, AFolderIndexLinkedOutOfTheFolderIsNotServed) {
    fs::create_directories(root_ / "static/out");
    // out/index.html links to a file above the mount.
    fs::create_symlink(root_ / "secret.txt", root_ / "static/out/index.html");
    fs::create_directories(root_ / "static/in");
    fs::create_symlink(root_ / "static/docs/index.html", root_ / "static/in/index.html");

    // Served as 404, and the linked file's content must not appear anywhere in the body.
    auto out = ServeStatic("GET", "/static/out/");
    EXPECT_EQ(out->StatusCode(), 404);
    EXPECT_EQ(out->Resp().body.find("top secret"), std::string::npos) << out->Resp().body;
    // A link whose target stays inside the folder is followed.
    auto in = ServeStatic("GET", "/static/in/");
    EXPECT_EQ(in->StatusCode(), 200);
    EXPECT_EQ(in->Resp().body, "<p>docs</p>\n");
}

TEST(CleanAbsolutePath, NeverClimbsAboveTheRoot) {
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    // Empty input becomes "/". Repeated slashes collapse, "." segments drop, and ".." removes one
    // segment but stops at the root. "..b" and "c.." are ordinary names.
    const Case cases[] = {
        {"", "/"},
        {"/", "/"},
        {"a", "/a"},
        {"/a/b/", "/a/b"},
        {"//a///b", "/a/b"},
        {"/a/./b/.", "/a/b"},
        {"/a/../b", "/b"},
        {"/../../etc/passwd", "/etc/passwd"},
        {"/a/b/../../..", "/"},
        {"/a/..b/c..", "/a/..b/c.."},
    };
    for (const auto& t : cases) EXPECT_EQ(platform::http::CleanAbsolutePath(t.in), t.out) << t.in;
}

}  // namespace
