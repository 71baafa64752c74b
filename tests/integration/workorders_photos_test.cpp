// Photos of orders: POST /api/workorders/:id/photos takes a JPEG, PNG or
// WebP told by its bytes, of at most 2 MB (a larger one is refused before
// its body is read), at most 5 per order, once per Idempotency-Key, and
// writes a "photo" event in its own transaction. GET serves the photo and
// its thumbnail with their hashes as ETags, kept a year by the browser, 304
// when the client holds them, to whoever may read the order's history. On
// tables without order_photos (the data-model schema) the routes answer 501.

#include <string_view>

#include "workorders_fixture.hpp"

namespace workorders_test {
namespace {

using testing_support::HttpRequest;
using testing_support::RawExchange;
using testing_support::Send;

// Every byte value after the format's signature: the stored bytes must come
// back unchanged, NULs and invalid UTF-8 included.
std::string Image(std::string_view signature, size_t size = 600) {
    std::string bytes(signature);
    // The signature is copied first, then bytes 0, 1, …, 255, 0, … are appended until size is
    // reached. For example, a 4-byte signature with size 600 gets 596 filler bytes. A signature
    // already longer than size is returned as it is.
    for (size_t i = 0; bytes.size() < size; ++i) bytes.push_back(static_cast<char>(i % 256));
    return bytes;
}
const std::string kJpeg = Image("\xFF\xD8\xFF\xE0");
// The explicit length of 16 is needed because the literal holds NUL bytes, which would cut a plain
// C-string conversion short.
const std::string kPng = Image(std::string_view("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16));
const std::string kWebp = Image(std::string_view("RIFF\x10\x02\0\0WEBPVP8 ", 16));

// Every test that needs order_photos skips with this reason when the database was built from the
// other schema.
constexpr std::string_view kSoleSchemaSkip = "the data-model schema has no order_photos";

// Helpers that build requests for the photo routes and read results, on top of the WorkordersTest
// fixture.
class PhotosTest : public WorkordersTest {
  protected:
    static std::string PhotosPath(int64_t order) { return "/api/workorders/" + std::to_string(order) + "/photos"; }
    static std::string PhotoPath(int64_t order, int64_t photo) {
        return PhotosPath(order) + "/" + std::to_string(photo);
    }
    // An empty type or key leaves out that header, so a test can send no Content-Type at all or
    // upload without an Idempotency-Key.
    static HttpResponse Upload(int64_t order, const std::string& type, const std::string& bytes,
                               const std::string& token, const std::string& key = "") {
        HttpRequest req{"POST", PhotosPath(order), {{"Authorization", "Bearer " + token}}, bytes, true};
        if (!type.empty()) req.headers.emplace_back("Content-Type", type);
        if (!key.empty()) req.headers.emplace_back("Idempotency-Key", key);
        return Send(req);
    }
    // An empty etag leaves out If-None-Match, which makes the request an unconditional GET.
    static HttpResponse Fetch(const std::string& path, const std::string& token, const std::string& etag = "") {
        HttpRequest req{"GET", path, {{"Authorization", "Bearer " + token}}, "", false};
        if (!etag.empty()) req.headers.emplace_back("If-None-Match", etag);
        return Send(req);
    }
    // The thumbnail is always declared as image/jpeg, so a refusal of its bytes comes from their
    // content and not from the header.
    static HttpResponse PutThumbnail(int64_t order, int64_t photo, const std::string& bytes, const std::string& token) {
        return Send({"PUT",
                     PhotoPath(order, photo) + "/thumbnail",
                     {{"Authorization", "Bearer " + token}, {"Content-Type", "image/jpeg"}},
                     bytes,
                     true});
    }
    // This also asserts the 201. On any other status it returns 0 instead of reading "data.id" out
    // of an error body, so the checks that follow fail on the ID.
    static int64_t PhotoID(const HttpResponse& r) {
        EXPECT_EQ(r.status, 201) << r.body;
        return r.status == 201 ? Json(r).at("data").at("id").as_int64() : 0;
    }
    // The argument may carry a WHERE clause after the table name, as in "order_events WHERE Kind =
    // 'photo'". Scalar's text result is parsed as a 64-bit count.
    static int64_t Count(const std::string& table) { return std::stoll(Scalar("SELECT COUNT(*) FROM " + table)); }
    // ETag values are compared in their quoted form, as they travel in the ETag and If-None-Match
    // headers.
    static std::string Quoted(const std::string& text) { return "\"" + text + "\""; }
};

TEST_F(PhotosTest, ThePhotosTypeIsToldByItsBytes) {
    // Only the schema with order_photos can store photos; the other schema is covered by
    // WithoutTheTablePhotosAreNotKept.
    if (TestDatabase::OtherSchema()) GTEST_SKIP() << kSoleSchemaSkip;
    auto alice = Operator("alice");
    const int64_t order = CreateOrder(alice.token);
    struct Case {
        std::string contentType;
        std::string bytes;
        int status;
        std::string message;
    };
    // A type outside the three gets "must be sent as". An allowed type whose bytes are another
    // format gets "not … as its Content-Type says". Bytes that are no known format get "not a
    // JPEG, PNG or WebP image". An empty body with a valid type is a 400, not a 415. The
    // image/webp case starts with RIFF but its following bytes are not WebP's.
    const Case refused[] = {
        {"image/jpeg", kPng, 415, "Photo is image/png, not image/jpeg as its Content-Type says"},
        {"image/png", kWebp, 415, "Photo is image/webp, not image/png as its Content-Type says"},
        {"image/jpeg", "seal kit ordered, see the note\n", 415, "Photo is not a JPEG, PNG or WebP image"},
        {"image/webp", "RIFF\x10\x02\0\0WAVEfmt ", 415, "Photo is not a JPEG, PNG or WebP image"},
        {"text/plain", "seal kit ordered", 415, "Photo must be sent as image/jpeg, image/png or image/webp"},
        {"image/gif", "GIF89a......", 415, "Photo must be sent as image/jpeg, image/png or image/webp"},
        {"", kJpeg, 415, "Photo must be sent as image/jpeg, image/png or image/webp"},
        {"image/jpeg", "", 400, "Photo is required"},
    };
    // Each case checks both the status and the exact error body.
    for (const auto& c : refused) {
        auto r = Upload(order, c.contentType, c.bytes, alice.token);
        EXPECT_EQ(r.status, c.status) << c.contentType << ": " << r.body;
        EXPECT_EQ(r.body, ErrorBody(c.status, c.message)) << c.contentType;
    }
    // None of the refused uploads stored a row or wrote an event.
    EXPECT_EQ(Count("order_photos"), 0);
    EXPECT_EQ(Count("order_events WHERE Kind = 'photo'"), 0) << "a refused photo writes no event";

    // Parameters and case of the media type do not matter.
    for (const auto& [type, bytes] :
         {std::pair{"image/jpeg", kJpeg}, std::pair{"IMAGE/PNG; name=x.png", kPng}, std::pair{"image/webp", kWebp}}) {
        // Each format round-trips. The filler bytes include NULs and every other byte value, so
        // any text handling of the body would show up as a mismatch.
        const int64_t id = PhotoID(Upload(order, type, bytes, alice.token));
        auto served = Fetch(PhotoPath(order, id), alice.token);
        EXPECT_EQ(served.status, 200);
        EXPECT_EQ(served.body, bytes) << type << ": stored and served byte for byte";
        // For "IMAGE/PNG; name=x.png", substr(0, 10) is "IMAGE/PNG;", so the served type is
        // expected in its lowercase, parameter-free form. The other two are expected back exactly
        // as sent.
        EXPECT_EQ(served.Header("Content-Type"), std::string(type).substr(0, 10) == "IMAGE/PNG;" ? "image/png" : type);
    }
}

TEST_F(PhotosTest, APhotoOfTwoMegabytesGoesInAndALargerOneIsRefusedBeforeItsBody) {
    if (TestDatabase::OtherSchema()) GTEST_SKIP() << kSoleSchemaSkip;
    auto alice = Operator("alice");
    const int64_t order = CreateOrder(alice.token);
    // 2 * 1024 * 1024 = 2097152 bytes; the limit called "2 MB" is this many bytes, inclusive.
    const size_t twoMegabytes = 2 * 1024 * 1024;
    const std::string largest = Image("\xFF\xD8\xFF\xE0", twoMegabytes);
    const int64_t id = PhotoID(Upload(order, "image/jpeg", largest, alice.token));
    EXPECT_EQ(Fetch(PhotoPath(order, id), alice.token).body, largest);

    // One byte over the limit, 2097153 bytes, is refused.
    auto tooLarge = Upload(order, "image/jpeg", largest + "x", alice.token);
    EXPECT_EQ(tooLarge.status, 413);
    EXPECT_EQ(tooLarge.body, ErrorBody(413, "Photo must be at most 2 MB"));

    // Refused on its declared length, without waiting for a byte of the body.
    const std::string head = "POST " + PhotosPath(order) + " HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer " +
                             alice.token + "\r\nContent-Type: image/jpeg\r\nContent-Length: 50000000\r\n\r\n";
    // Only the head is sent, declaring 50000000 bytes, and no body follows. A reply within 5
    // seconds shows the check is made on Content-Length alone.
    const std::string answer = RawExchange(head, std::chrono::seconds(5));
    // rfind with position 0 tests that the reply starts with the 413 status line.
    EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer;
    EXPECT_NE(answer.find(R"("message":"Photo must be at most 2 MB")"), std::string::npos) << answer;

    // Other routes keep the server's limit of 1 MiB.
    auto comment = SendJson("POST", "/api/workorders/" + std::to_string(order) + "/comments",
                            R"({"text":")" + std::string(1024 * 1024, 'a') + R"("})", alice.token);
    // The text alone is 1048576 bytes, and the JSON wrapper pushes the body past the 1 MiB limit.
    EXPECT_EQ(comment.status, 413);
    EXPECT_EQ(comment.body, ErrorBody(413, "Request body too large"));
    // Only the 2 MB photo was stored; both 413 refusals left nothing behind.
    EXPECT_EQ(Count("order_photos"), 1);
}

TEST_F(PhotosTest, AnOrderKeepsAtMostFivePhotos) {
    if (TestDatabase::OtherSchema()) GTEST_SKIP() << kSoleSchemaSkip;
    auto alice = Operator("alice");
    const int64_t order = CreateOrder(alice.token);
    const int64_t other = CreateOrder(alice.token);
    // Appending i makes each of the five bodies differ, for example kJpeg + "0" has 601 bytes.
    for (int i = 0; i < 5; ++i) PhotoID(Upload(order, "image/jpeg", kJpeg + std::to_string(i), alice.token));
    auto sixth = Upload(order, "image/png", kPng, alice.token);
    EXPECT_EQ(sixth.status, 409);
    EXPECT_EQ(sixth.body, ErrorBody(409, "A work order keeps at most 5 photos"));
    EXPECT_EQ(Count("order_photos"), 5);
    EXPECT_EQ(Count("order_events WHERE Kind = 'photo'"), 5);
    EXPECT_EQ(Upload(other, "image/png", kPng, alice.token).status, 201) << "the limit is per order";

    // Sent at once, the photos beyond the fifth are still refused.
    const int64_t busy = CreateOrder(alice.token);
    // Counts the uploads that answered 201; it is atomic because the jobs run on separate threads.
    std::atomic<int> created{0};
    std::vector<std::function<void()>> jobs;
    for (int i = 0; i < 8; ++i)
        jobs.emplace_back([&, i] {
            if (Upload(busy, "image/jpeg", kJpeg + std::to_string(i), alice.token).status == 201) ++created;
        });
    // The eight uploads race for the five places of the same order.
    AllAtOnce(jobs);
    // Exactly five must win. A sixth would mean the count check and the insert were not done as
    // one step.
    EXPECT_EQ(created.load(), 5);
    // Scalar returns text, hence the string "5".
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM order_photos WHERE OrderID = " + std::to_string(busy)), "5");
}

TEST_F(PhotosTest, APhotoSentTwiceWithItsKeyIsStoredOnce) {
    if (TestDatabase::OtherSchema()) GTEST_SKIP() << kSoleSchemaSkip;
    auto alice = Operator("alice");
    auto bob = Operator("bob");
    const int64_t order = CreateOrder(alice.token);
    Assign(order, {bob.id});
    // A fixed key, shared by the first upload, its repeat and the mismatched attempts below.
    const std::string key = "0d9b1f6e-2c1a-4f4e-8d7b-5a3c2e1f0a99";

    auto first = Upload(order, "image/jpeg", kJpeg, alice.token, key);
    auto again = Upload(order, "image/jpeg", kJpeg, alice.token, key);
    EXPECT_EQ(again.status, 201);
    // Only the repeat carries Idempotent-Replayed; the first answer has no such header.
    EXPECT_EQ(again.Header("Idempotent-Replayed"), "true");
    EXPECT_FALSE(first.HasHeader("Idempotent-Replayed"));
    // PhotoID also asserts that both answers are 201.
    EXPECT_EQ(PhotoID(again), PhotoID(first));
    EXPECT_EQ(Count("order_photos"), 1);
    EXPECT_EQ(Count("order_events WHERE Kind = 'photo'"), 1) << "a repeat writes no event";

    // Reusing the key with other bytes (alice sending kPng) or from another member (bob sending
    // the same kJpeg) is refused with 422, not replayed.
    for (const auto& [bytes, token] : {std::pair{kPng, alice.token}, std::pair{kJpeg, bob.token}}) {
        auto other = Upload(order, bytes == kPng ? "image/png" : "image/jpeg", bytes, token, key);
        EXPECT_EQ(other.status, 422);
        EXPECT_EQ(other.body, ErrorBody(422, "Idempotency-Key was already used with a different request"));
    }
    // 192 characters is one more than the 191 allowed by the error's detail.
    auto bad = Upload(order, "image/jpeg", kJpeg, alice.token, std::string(192, 'k'));
    EXPECT_EQ(bad.body,
              ErrorBody(400, "Invalid Idempotency-Key header", "the key must be 1 to 191 visible ASCII characters"));

    // Sent at once with one key: one photo.
    const std::string raced = "7c0e5d3a-1b2f-4a6e-9c8d-0f1e2d3c4b5a";
    // Six racers, each writing only its own slot, so no lock is needed for ids.
    std::vector<int64_t> ids(6, 0);
    std::vector<std::function<void()>> jobs;
    for (size_t i = 0; i < ids.size(); ++i)
        jobs.emplace_back([&, i] { ids[i] = PhotoID(Upload(order, "image/webp", kWebp, alice.token, raced)); });
    AllAtOnce(jobs);
    // All six got the same photo ID, whether created or replayed.
    for (int64_t id : ids) EXPECT_EQ(id, ids[0]);
    // Two rows: the keyed photo from the start of this test plus the single one from the race.
    EXPECT_EQ(Count("order_photos"), 2);
    EXPECT_EQ(Count("order_events WHERE Kind = 'photo'"), 2);
}

TEST_F(PhotosTest, APhotoIsAnEventOfTheOrdersHistory) {
    if (TestDatabase::OtherSchema()) GTEST_SKIP() << kSoleSchemaSkip;
    auto alice = Operator("alice");
    const int64_t order = CreateOrder(alice.token);
    const int64_t id = PhotoID(Upload(order, "image/png", kPng, alice.token));
    auto history = SendJson("GET", "/api/workorders/" + std::to_string(order) + "/history", "", alice.token);
    auto events = Json(history).at("data").as_array();
    // Exactly two events; the photo is the second.
    ASSERT_EQ(events.size(), 2u) << history.body;
    const auto& photo = events[1];
    EXPECT_EQ(photo.at("kind").as_string(), "photo");
    EXPECT_EQ(photo.at("memberId").as_int64(), alice.id);
    EXPECT_EQ(photo.at("memberName").as_string(), "alice");
    // The event's sha256 must equal the hash the database computes over the stored bytes. This
    // test's only photo row makes the unfiltered query unambiguous.
    EXPECT_EQ(photo.at("details"),
              (boost::json::object{{"photoId", id},
                                   {"contentType", "image/png"},
                                   {"size", static_cast<int64_t>(kPng.size())},
                                   {"sha256", Scalar("SELECT SHA2(Photo, 256) FROM order_photos")}}));
}

TEST_F(PhotosTest, APhotoIsKeptByTheBrowserAndAnsweredNotModifiedByItsTag) {
    if (TestDatabase::OtherSchema()) GTEST_SKIP() << kSoleSchemaSkip;
    auto alice = Operator("alice");
    auto chief = Admin("chief");
    const int64_t order = CreateOrder(alice.token);
    const int64_t id = PhotoID(Upload(order, "image/jpeg", kJpeg, alice.token));
    // This test stores one photo, so the unfiltered query reads its hash.
    const std::string sha = Scalar("SELECT SHA2(Photo, 256) FROM order_photos");

    auto photo = Fetch(PhotoPath(order, id), alice.token);
    EXPECT_EQ(photo.Header("ETag"), Quoted(sha));
    // 31536000 seconds = 365 × 86400, one year. "private" keeps the response out of shared caches.
    EXPECT_EQ(photo.Header("Cache-Control"), "private, max-age=31536000, immutable");
    // A matching If-None-Match gives 304 with an empty body, and the same tag is repeated.
    auto held = Fetch(PhotoPath(order, id), alice.token, Quoted(sha));
    EXPECT_EQ(held.status, 304);
    EXPECT_EQ(held.body, "");
    EXPECT_EQ(held.Header("ETag"), Quoted(sha));
    // A tag that does not match gives the full photo again.
    EXPECT_EQ(Fetch(PhotoPath(order, id), alice.token, Quoted(std::string(64, '0'))).status, 200);

    // Without a thumbnail the thumbnail is the photo; with one, its own bytes and tag.
    EXPECT_EQ(Fetch(PhotoPath(order, id) + "/thumbnail", alice.token).body, kJpeg);
    const std::string thumb = Image("\xFF\xD8\xFF\xDB", 200);
    EXPECT_EQ(PutThumbnail(order, id, thumb, alice.token).status, 200);
    // Setting the same thumbnail a second time is accepted.
    EXPECT_EQ(PutThumbnail(order, id, thumb, alice.token).status, 200) << "the same thumbnail again";
    auto small = Fetch(PhotoPath(order, id) + "/thumbnail", alice.token);
    EXPECT_EQ(small.body, thumb);
    const std::string thumbTag = Quoted(Scalar("SELECT SHA2(Thumbnail, 256) FROM order_photos"));
    EXPECT_EQ(small.Header("ETag"), thumbTag);
    EXPECT_EQ(small.Header("Cache-Control"), "private, max-age=31536000, immutable");
    EXPECT_EQ(Fetch(PhotoPath(order, id) + "/thumbnail", alice.token, thumbTag).status, 304);
    EXPECT_EQ(Fetch(PhotoPath(order, id), alice.token).body, kJpeg) << "the photo is unchanged";

    // A different thumbnail is refused once one is set, even when an Admin sends it.
    auto another = PutThumbnail(order, id, Image("\xFF\xD8\xFF\xDB", 300), chief.token);
    EXPECT_EQ(another.body, ErrorBody(409, "The photo has another thumbnail already"));
    auto text = PutThumbnail(order, id, "not an image", alice.token);
    EXPECT_EQ(text.body, ErrorBody(415, "Thumbnail is not a JPEG, PNG or WebP image"));
    // id + 1 names no photo, since this test stores only one.
    EXPECT_EQ(Fetch(PhotoPath(order, id + 1), alice.token).status, 404);
    EXPECT_EQ(Fetch(PhotoPath(order + 1, id), alice.token).status, 404) << "a photo is found under its own order";
    // A non-numeric photo segment is a 400, not a 404.
    EXPECT_EQ(Fetch(PhotosPath(order) + "/x", alice.token).body, ErrorBody(400, "Invalid Photo ID"));
}

TEST_F(PhotosTest, PhotosAreSeenByWhoMaySeeTheOrdersHistory) {
    if (TestDatabase::OtherSchema()) GTEST_SKIP() << kSoleSchemaSkip;
    auto chief = Admin("chief");
    auto alice = Operator("alice");  // recorded the order
    auto bob = Operator("bob");      // its executor
    auto carol = Operator("carol");  // neither
    const int64_t order = CreateOrder(alice.token);
    Assign(order, {bob.id});
    const int64_t byBob = PhotoID(Upload(order, "image/jpeg", kJpeg, bob.token));
    const int64_t byChief = PhotoID(Upload(order, "image/png", kPng, chief.token));
    // The recorder, the executor and an Admin may all read the photos.
    for (const auto& who : {alice, bob, chief}) EXPECT_EQ(Fetch(PhotoPath(order, byChief), who.token).status, 200);

    // To carol, who is neither recorder nor executor, the order is answered as if it did not
    // exist. The same 404 covers reading and thumbnails below.
    EXPECT_EQ(Upload(order, "image/jpeg", kJpeg, carol.token).body, ErrorBody(404, "Work order not found"));
    EXPECT_EQ(Fetch(PhotoPath(order, byBob), carol.token).body, ErrorBody(404, "Photo not found"));
    EXPECT_EQ(Fetch(PhotoPath(order, byBob) + "/thumbnail", carol.token).status, 404);
    EXPECT_EQ(PutThumbnail(order, byBob, kJpeg, carol.token).status, 404);
    // Alice may read bob's photo but not set its thumbnail, so she gets 403 where carol gets 404.
    EXPECT_EQ(PutThumbnail(order, byBob, kJpeg, alice.token).body,
              ErrorBody(403, "Only who added the photo gives it its thumbnail"));
    EXPECT_EQ(Upload(order + 100, "image/jpeg", kJpeg, chief.token).body, ErrorBody(404, "Work order not found"));

    // A deleted order's photos stay for Admins, as its history does.
    EXPECT_EQ(SendJson("DELETE", "/api/workorders/" + std::to_string(order), "", chief.token).status, 200);
    // After the order is deleted, an Admin still gets the bytes.
    EXPECT_EQ(Fetch(PhotoPath(order, byBob), chief.token).body, kJpeg);
    // Its executor no longer can.
    EXPECT_EQ(Fetch(PhotoPath(order, byBob), bob.token).status, 404);
    EXPECT_EQ(Upload(order, "image/jpeg", kJpeg, chief.token).status, 404) << "no photo for a deleted order";
}

TEST_F(PhotosTest, WithoutTheTablePhotosAreNotKept) {
    // This test runs only on the schema without order_photos, the inverse of the other tests'
    // skip.
    if (!TestDatabase::OtherSchema()) GTEST_SKIP() << "db/schema.sql has order_photos";
    auto alice = Operator("alice");
    const int64_t order = CreateOrder(alice.token);
    const std::string notKept = ErrorBody(501, "This server does not keep photos of work orders");
    EXPECT_EQ(Upload(order, "image/jpeg", kJpeg, alice.token).body, notKept);
    EXPECT_EQ(Fetch(PhotoPath(order, 1), alice.token).body, notKept);
    EXPECT_EQ(Fetch(PhotoPath(order, 1) + "/thumbnail", alice.token).body, notKept);
    EXPECT_EQ(PutThumbnail(order, 1, kJpeg, alice.token).body, notKept);
    // Besides answering 501, the server logs a warning naming the missing table.
    const std::string log = WholeServerLog();
    EXPECT_NE(log.find("Warning: table order_photos is missing"), std::string::npos) << log;
}

}  // namespace
}  // namespace workorders_test
