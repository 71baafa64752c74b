/*
 * Stores, thumbnails and serves the photos of work orders, each step in its own transaction.
 * AddPhoto first looks up an idempotency key. Otherwise it locks the order row, checks that the
 * viewer may see the order and that the per-order limit is not reached, then inserts the photo and
 * appends its history event before committing. SetThumbnail writes a thumbnail only while none is
 * stored. ReadPhoto reads the metadata and fetches bytes only when the client's hash differs. All
 * three ask MaySee, which lets Admins see every order and other members only the orders
 * OrderListers names for them.
 */
#include "repository/order_photos.hpp"

#include <algorithm>
#include <utility>

#include "models/photo.hpp"
#include "models/vocabulary.hpp"
#include "platform/json/json.hpp"
#include "repository/tx_retry.hpp"

namespace repository {
namespace {

using models::Refusal;
using platform::FailWrap;
using platform::Result;

// Gives the order, member and hash stored with a key, so that Recorded can tell a resend from a
// reuse of the key.
constexpr std::string_view kFindKey = "SELECT ID, OrderID, MemberID, Sha256 FROM order_photos WHERE IdempotencyKey = ?";
// Every add takes this row lock before counting, so adds to one order run one at a time.
constexpr std::string_view kLockOrder = "SELECT ID FROM orders WHERE ID = ? FOR UPDATE";
constexpr std::string_view kOrderExists = "SELECT COUNT(*) FROM orders WHERE ID = ?";
constexpr std::string_view kCountPhotos = "SELECT COUNT(*) FROM order_photos WHERE OrderID = ?";
constexpr std::string_view kInsertPhoto =
    "INSERT INTO order_photos (OrderID, ContentType, Size, Sha256, Photo, IdempotencyKey, MemberID, At) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?)";
constexpr std::string_view kPhotoInfo =
    "SELECT MemberID, ContentType, Sha256, ThumbnailType, ThumbnailSha256 FROM order_photos "
    "WHERE ID = ? AND OrderID = ?";
// The IS NULL condition lets only the first writer store a thumbnail; a later or concurrent update
// matches no row and reports zero rows affected.
constexpr std::string_view kSetThumbnail =
    "UPDATE order_photos SET ThumbnailType = ?, ThumbnailSha256 = ?, Thumbnail = ? "
    "WHERE ID = ? AND ThumbnailSha256 IS NULL";
// The bytes of the version the tag was read for: a photo's bytes never
// change, and a thumbnail is written once.
constexpr std::string_view kPhotoBytes = "SELECT Photo FROM order_photos WHERE ID = ? AND Sha256 = ?";
constexpr std::string_view kThumbnailBytes = "SELECT Thumbnail FROM order_photos WHERE ID = ? AND ThumbnailSha256 = ?";

// A photo's metadata without its bytes; both thumbnail fields stay null until SetThumbnail stores
// one.
struct PhotoInfo {
    int64_t memberID = 0;
    std::string contentType;
    std::string sha256;
    std::optional<std::string> thumbnailType;
    std::optional<std::string> thumbnailSha256;
};

// Works with any reader that has QueryRow. A photo id that exists under another order also gives
// nullopt, because the statement matches on both ids.
template <class Reader>
Result<std::optional<PhotoInfo>> ReadInfo(Reader& reader, int64_t orderID, int64_t photoID) {
    PhotoInfo info;
    auto read = reader.QueryRow(kPhotoInfo, {photoID, orderID})
                    .Scan(info.memberID, info.contentType, info.sha256, info.thumbnailType, info.thumbnailSha256);
    if (read) return info;
    if (read.error().Is(platform::ErrorCode::NoRows)) return std::nullopt;
    return FailWrap("failed to read the photo", std::move(read.error()));
}

class photoRepository final : public PhotoRepository {
  public:
    photoRepository(std::shared_ptr<platform::sql::DB> handle, std::shared_ptr<const platform::Clock> timeSource,
                    std::shared_ptr<OrderHistory> events, std::shared_ptr<TablePresence> recorderTable)
        : db(std::move(handle)),
          clock(std::move(timeSource)),
          history(std::move(events)),
          recorders(std::move(recorderTable)) {}

    Result<PhotoAdded> AddPhoto(int64_t orderID, const Viewer& viewer, const PhotoUpload& photo,
                                std::optional<std::string_view> key) override;
    Result<models::Refused> SetThumbnail(int64_t orderID, int64_t photoID, const Viewer& viewer,
                                         const PhotoUpload& thumbnail) override;
    Result<std::optional<PhotoFile>> ReadPhoto(int64_t orderID, int64_t photoID, const Viewer& viewer, PhotoPart part,
                                               std::string_view heldSha256) override;

  private:
    // A null presence means recorders are not kept, so the answer is false with no query.
    Result<bool> RecordersKept() const { return recorders ? recorders->Present() : Result<bool>(false); }
    // Whether the viewer may see the order: Admins every order, others an
    // existing order they may list.
    Result<bool> MaySee(platform::sql::Tx& tx, int64_t orderID, const Viewer& viewer, bool recordersKept) const;
    Result<PhotoAdded> Recorded(platform::sql::Tx& tx, std::string_view key, int64_t orderID, const Viewer& viewer,
                                const PhotoUpload& photo) const;

    std::shared_ptr<platform::sql::DB> db;
    std::shared_ptr<const platform::Clock> clock;
    std::shared_ptr<OrderHistory> history;
    std::shared_ptr<TablePresence> recorders;
};

Result<bool> photoRepository::MaySee(platform::sql::Tx& tx, int64_t orderID, const Viewer& viewer,
                                     bool recordersKept) const {
    if (viewer.admin) return true;
    int64_t count = 0;
    if (auto read = tx.QueryRow(kOrderExists, {orderID}).Scan(count); !read)
        return FailWrap("failed to read the order", std::move(read.error()));
    // A missing order gives false, and callers answer it the same way as an order the viewer may
    // not see.
    if (count == 0) return false;
    // Non-Admins see only orders whose listers include their member id; recordersKept is passed
    // through to decide who counts as a lister.
    auto listers = OrderListers(tx, orderID, recordersKept);
    if (!listers) return platform::Fail(std::move(listers.error()));
    return std::find(listers->begin(), listers->end(), viewer.memberID) != listers->end();
}

// The key's photo judged against this request, or NoRows.
Result<PhotoAdded> photoRepository::Recorded(platform::sql::Tx& tx, std::string_view key, int64_t orderID,
                                             const Viewer& viewer, const PhotoUpload& photo) const {
    PhotoAdded found;
    int64_t keyOrder = 0;
    int64_t keyMember = 0;
    std::string sha;
    if (auto read = tx.QueryRow(kFindKey, {key}).Scan(found.photoID, keyOrder, keyMember, sha); !read)
        return platform::Fail(std::move(read.error()));
    // A resend must match order, member and hash. The same key sent for order 8 after it stored a
    // photo on order 7 is a Mismatch, yet it still reports the stored photo's id.
    const bool same = keyOrder == orderID && keyMember == viewer.memberID && sha == photo.sha256;
    found.outcome = same ? PhotoAdded::Outcome::Repeated : PhotoAdded::Outcome::Mismatch;
    return found;
}

Result<PhotoAdded> photoRepository::AddPhoto(int64_t orderID, const Viewer& viewer, const PhotoUpload& photo,
                                             std::optional<std::string_view> key) {
    // The member's history log is obtained once, before any attempt, so a failure here stores
    // nothing.
    auto log = history->For(viewer.memberID);
    if (!log) return platform::Fail(std::move(log.error()));
    auto recordersKept = RecordersKept();
    if (!recordersKept) return platform::Fail(std::move(recordersKept.error()));
    // Each attempt opens a fresh ReadCommitted transaction, so a retry sees rows committed since
    // the last try.
    auto attempt = [&]() -> Result<PhotoAdded> {
        auto tx = db->Begin(platform::sql::Isolation::ReadCommitted);
        if (!tx) return FailWrap("failed to begin transaction", std::move(tx.error()));
        // The key is checked before the lock and the limit, so a resend is answered even when the
        // order is full; only NoRows goes on to store the photo.
        if (key) {
            auto found = Recorded(*tx, *key, orderID, viewer, photo);
            if (found || !found.error().Is(platform::ErrorCode::NoRows)) return found;
        }
        // The order's lock counts its photos one add at a time and puts the
        // add wholly before or after a delete.
        int64_t lockedID = 0;
        // No locked row means the order does not exist, which is a refusal rather than an error.
        if (auto locked = tx->QueryRow(kLockOrder, {orderID}).Scan(lockedID); !locked) {
            if (!locked.error().Is(platform::ErrorCode::NoRows))
                return FailWrap("failed to lock order", std::move(locked.error()));
            return PhotoAdded{.refused = Refusal::OrderNotFound};
        }
        auto visible = MaySee(*tx, orderID, viewer, *recordersKept);
        if (!visible) return platform::Fail(std::move(visible.error()));
        // An order the viewer may not see is refused as not found, like a missing one.
        if (!*visible) return PhotoAdded{.refused = Refusal::OrderNotFound};
        int64_t count = 0;
        if (auto read = tx->QueryRow(kCountPhotos, {orderID}).Scan(count); !read)
            return FailWrap("failed to count the order's photos", std::move(read.error()));
        // The count is taken under the order's lock. When the stored photos already equal
        // kPhotosPerOrder, the add is refused, while one fewer lets it through.
        if (count >= static_cast<int64_t>(models::kPhotosPerOrder))
            return PhotoAdded{.refused = Refusal::TooManyPhotos};

        const std::string at = DatabaseTime(clock->WallNow());
        // Without a key, IdempotencyKey is stored as SQL NULL.
        platform::sql::Arg keyArg = key ? platform::sql::Arg(*key) : platform::sql::Arg();
        auto inserted = tx->Exec(kInsertPhoto, {orderID, photo.contentType, static_cast<int64_t>(photo.bytes.size()),
                                                photo.sha256, photo.bytes, keyArg, viewer.memberID, at});
        if (!inserted) return FailWrap("failed to store the photo", std::move(inserted.error()));
        // The new row's id goes into the history event, so the event points at the stored photo.
        const int64_t photoID = inserted->lastInsertId;
        auto event = log->Append(*tx, orderID, models::kEventPhoto,
                                 platform::json::Map()
                                     .Set("photoId", photoID)
                                     .Set("contentType", photo.contentType)
                                     .Set("size", static_cast<int64_t>(photo.bytes.size()))
                                     .Set("sha256", photo.sha256));
        if (!event) return platform::Fail(std::move(event.error()));
        if (auto committed = tx->Commit(); !committed) return platform::Fail(std::move(committed.error()));
        return PhotoAdded{.photoID = photoID};
    };
    // RetryOnConflict runs the attempt, with the clock, so that conflicts between concurrent
    // transactions are retried.
    auto added = RetryOnConflict(*clock, attempt);
    // Another request with the key committed while this one ran: its photo
    // is the one, and this request's was rolled back.
    if (!added && key && added.error().Is(platform::ErrorCode::DuplicateKey)) {
        // A new transaction is needed to see the other request's committed row; Recorded then
        // judges that row against this request as Repeated or Mismatch.
        auto tx = db->Begin(platform::sql::Isolation::ReadCommitted);
        if (!tx) return FailWrap("failed to begin transaction", std::move(tx.error()));
        return Recorded(*tx, *key, orderID, viewer, photo);
    }
    return added;
}

Result<models::Refused> photoRepository::SetThumbnail(int64_t orderID, int64_t photoID, const Viewer& viewer,
                                                      const PhotoUpload& thumbnail) {
    auto recordersKept = RecordersKept();
    if (!recordersKept) return platform::Fail(std::move(recordersKept.error()));
    // The same retry wraps the thumbnail write.
    return RetryOnConflict(*clock, [&]() -> Result<models::Refused> {
        auto tx = db->Begin(platform::sql::Isolation::ReadCommitted);
        if (!tx) return FailWrap("failed to begin transaction", std::move(tx.error()));
        auto info = ReadInfo(*tx, orderID, photoID);
        if (!info) return platform::Fail(std::move(info.error()));
        // A missing photo and an unseen order both answer PhotoNotFound, so the answer does not
        // tell the two apart.
        if (!*info) return models::Refused(Refusal::PhotoNotFound);
        auto visible = MaySee(*tx, orderID, viewer, *recordersKept);
        if (!visible) return platform::Fail(std::move(visible.error()));
        if (!*visible) return models::Refused(Refusal::PhotoNotFound);
        // Adder ownership is tested only after visibility, so NotPhotoAdder is never given for a
        // photo the viewer cannot see.
        if (!viewer.admin && (*info)->memberID != viewer.memberID) return models::Refused(Refusal::NotPhotoAdder);
        // With a thumbnail already stored, sending the same hash again succeeds without writing,
        // and any other hash is refused.
        if ((*info)->thumbnailSha256)
            return *(*info)->thumbnailSha256 == thumbnail.sha256 ? models::Refused()
                                                                 : models::Refused(Refusal::ThumbnailSet);
        auto updated = tx->Exec(kSetThumbnail, {thumbnail.contentType, thumbnail.sha256, thumbnail.bytes, photoID});
        if (!updated) return FailWrap("failed to store the thumbnail", std::move(updated.error()));
        // Another thumbnail went in first.
        if (updated->rowsAffected == 0) return models::Refused(Refusal::ThumbnailSet);
        if (auto committed = tx->Commit(); !committed) return platform::Fail(std::move(committed.error()));
        return models::Refused();
    });
}

Result<std::optional<PhotoFile>> photoRepository::ReadPhoto(int64_t orderID, int64_t photoID, const Viewer& viewer,
                                                            PhotoPart part, std::string_view heldSha256) {
    auto recordersKept = RecordersKept();
    if (!recordersKept) return platform::Fail(std::move(recordersKept.error()));
    // A snapshot keeps the metadata and the bytes read below from the same state of the table.
    auto tx = db->Begin(platform::sql::Isolation::Snapshot);
    if (!tx) return FailWrap("failed to begin transaction", std::move(tx.error()));
    auto info = ReadInfo(*tx, orderID, photoID);
    if (!info) return platform::Fail(std::move(info.error()));
    if (!*info) return std::nullopt;
    auto visible = MaySee(*tx, orderID, viewer, *recordersKept);
    if (!visible) return platform::Fail(std::move(visible.error()));
    if (!*visible) return std::nullopt;

    // When a thumbnail is asked for and the photo has none, the photo itself is served instead.
    const bool thumbnail = part == PhotoPart::Thumbnail && (*info)->thumbnailSha256;
    PhotoFile file{.contentType = thumbnail ? *(*info)->thumbnailType : (*info)->contentType,
                   .sha256 = thumbnail ? *(*info)->thumbnailSha256 : (*info)->sha256};
    // When the client's hash matches, the file goes back with empty bytes and no byte query runs.
    if (file.sha256 == heldSha256) return file;
    // The bytes are selected by the hash just read, so the bytes sent match the tag sent with
    // them.
    auto read = tx->QueryRow(thumbnail ? kThumbnailBytes : kPhotoBytes, {photoID, file.sha256}).Scan(file.bytes);
    if (!read) return FailWrap("failed to read the photo's bytes", std::move(read.error()));
    return file;
}

}  // namespace

std::shared_ptr<PhotoRepository> NewPhotoRepository(std::shared_ptr<platform::sql::DB> db,
                                                    std::shared_ptr<const platform::Clock> clock,
                                                    std::shared_ptr<OrderHistory> history,
                                                    std::shared_ptr<TablePresence> recorders) {
    return std::make_shared<photoRepository>(std::move(db), std::move(clock), std::move(history), std::move(recorders));
}

// The presence check asks TableExists and is rechecked after kTableRecheck; its warning is the
// text logged when the table is missing.
std::shared_ptr<TablePresence> NewOrderPhotosPresence(std::shared_ptr<platform::sql::DB> db,
                                                      std::shared_ptr<const platform::Clock> clock) {
    return std::make_shared<TablePresence>(
        [db = std::move(db)] { return TableExists(*db, "order_photos"); }, std::move(clock), kTableRecheck,
        "Warning: table order_photos is missing (run workorder-admin migrate); photos of work orders are not "
        "kept, and their routes answer 501");
}

}  // namespace repository
