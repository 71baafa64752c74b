-- Who recorded each work order: one row per order, written in the order's
-- own transaction. Orders made before this table existed have no row.
CREATE TABLE IF NOT EXISTS order_recorders (
  OrderID BIGINT NOT NULL,
  MemberID BIGINT NOT NULL,
  PRIMARY KEY (OrderID),
  KEY order_recorders_member (MemberID, OrderID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;
