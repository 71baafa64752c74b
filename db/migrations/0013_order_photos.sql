-- Photos of work orders, kept in the database itself so that backups and
-- every instance see the same files. The page scales and re-encodes each
-- photo (at most 1600 px, no location data) and makes its thumbnail; the
-- server checks both by their bytes. Sha256 is the photo's strong ETag.
-- IdempotencyKey makes a photo sent twice (a lost answer, an offline copy
-- sent again) one row: it is written in the photo's own transaction, with
-- the order's "photo" history event. Rows of deleted orders stay, like
-- their history.
CREATE TABLE IF NOT EXISTS order_photos (
  ID BIGINT NOT NULL AUTO_INCREMENT,
  OrderID BIGINT NOT NULL,
  ContentType VARCHAR(32) CHARACTER SET ascii COLLATE ascii_bin NOT NULL,
  Size BIGINT NOT NULL,
  Sha256 CHAR(64) CHARACTER SET ascii COLLATE ascii_bin NOT NULL,
  Photo MEDIUMBLOB NOT NULL,
  ThumbnailType VARCHAR(32) CHARACTER SET ascii COLLATE ascii_bin NULL,
  ThumbnailSha256 CHAR(64) CHARACTER SET ascii COLLATE ascii_bin NULL,
  Thumbnail MEDIUMBLOB NULL,
  IdempotencyKey VARCHAR(191) CHARACTER SET ascii COLLATE ascii_bin NULL,
  MemberID BIGINT NOT NULL,
  At DATETIME(6) NOT NULL,
  PRIMARY KEY (ID),
  UNIQUE KEY order_photos_key (IdempotencyKey),
  KEY order_photos_order (OrderID, ID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;
