-- The equipment register: machines and the lines that contain them. A code
-- is unique without regard to letter case ("c-2" is "C-2"). Equipment is
-- never deleted, only marked inactive, so the orders that name it keep
-- their history. Times are UTC, written from the server's clock.
CREATE TABLE IF NOT EXISTS equipment (
  ID BIGINT NOT NULL AUTO_INCREMENT,
  Code VARCHAR(40) NOT NULL,
  Name VARCHAR(200) NOT NULL,
  Location VARCHAR(200) NOT NULL DEFAULT '',
  ParentID BIGINT NULL,
  Notes TEXT NULL,
  Active TINYINT(1) NOT NULL DEFAULT 1,
  CreatedAt DATETIME NOT NULL,
  UpdatedAt DATETIME NOT NULL,
  PRIMARY KEY (ID),
  UNIQUE KEY equipment_code (Code),
  KEY equipment_parent (ParentID),
  KEY equipment_active (Active, ID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;
