-- What was done to complete each work order: the close-out its completion
-- carried, one row per order (a later completion replaces it), written in
-- the completion's own transaction. Parts are a JSON array of
-- {"name": ..., "quantity": ...} lines. Rows of deleted orders stay.
CREATE TABLE IF NOT EXISTS order_closeouts (
  OrderID BIGINT NOT NULL,
  WorkDone TEXT NULL,
  Cause VARCHAR(32) CHARACTER SET ascii COLLATE ascii_bin NULL,
  CauseText TEXT NULL,
  ActualMinutes BIGINT NULL,
  Parts JSON NULL,
  MemberID BIGINT NOT NULL,
  At DATETIME(6) NOT NULL,
  PRIMARY KEY (OrderID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;
