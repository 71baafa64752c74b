-- The holds of orders in progress: at most one row per order (its key), the
-- hold that is on now, written and removed in the transactions that put the
-- order on hold and resume it (or complete or delete it). Past holds live on
-- in the order's history as hold and resume events.
CREATE TABLE IF NOT EXISTS order_holds (
  OrderID BIGINT NOT NULL,
  Reason VARCHAR(32) CHARACTER SET ascii COLLATE ascii_bin NOT NULL,
  ReasonText TEXT NULL,
  MemberID BIGINT NOT NULL,
  At DATETIME(6) NOT NULL,
  PRIMARY KEY (OrderID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;
