-- What was done to each work order, by whom and when: one row per change,
-- written in the change's own transaction and never changed afterwards. The
-- rows of a deleted order stay. Ids may commit out of order (concurrent
-- transactions, a cluster's interleaved ids): readers order by At, then ID.
CREATE TABLE IF NOT EXISTS order_events (
  ID BIGINT NOT NULL AUTO_INCREMENT,
  OrderID BIGINT NOT NULL,
  Kind VARCHAR(32) CHARACTER SET ascii COLLATE ascii_bin NOT NULL,
  MemberID BIGINT NULL,
  MemberName VARCHAR(191) NULL,
  At DATETIME(6) NOT NULL,
  Details JSON NOT NULL,
  PRIMARY KEY (ID),
  KEY order_events_order (OrderID, At, ID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;
