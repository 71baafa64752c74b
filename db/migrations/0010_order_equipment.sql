-- Which piece of equipment each work order is about: at most one row per
-- order, written in the transaction of the create or of the Admin's change
-- that sets it. The order's free-text device stays as it was typed. Rows of
-- deleted orders stay, like their history.
CREATE TABLE IF NOT EXISTS order_equipment (
  OrderID BIGINT NOT NULL,
  EquipmentID BIGINT NOT NULL,
  PRIMARY KEY (OrderID),
  KEY order_equipment_equipment (EquipmentID, OrderID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;
