-- The four tables as they were before schema versions were recorded. Every
-- statement is IF NOT EXISTS, so a database created from db/schema.sql, or
-- by hand with only the columns the server names, passes through unchanged.

CREATE TABLE IF NOT EXISTS members (
  ID BIGINT NOT NULL AUTO_INCREMENT,
  Name VARCHAR(191) NOT NULL,
  Password VARCHAR(255) NULL,
  Role VARCHAR(32) NULL,
  Status VARCHAR(32) NULL,
  Avatar TEXT NULL,
  PRIMARY KEY (ID),
  UNIQUE KEY members_name (Name)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS orders (
  ID BIGINT NOT NULL AUTO_INCREMENT,
  Priority TEXT NULL,
  TimeDisplay TEXT NULL,
  TimeSort TEXT NULL,
  Requester TEXT NULL,
  Location TEXT NULL,
  Device TEXT NULL,
  Problem TEXT NULL,
  WorkingHours TEXT NULL,
  Status VARCHAR(191) NULL,
  CompletedAt TEXT NULL,
  PRIMARY KEY (ID),
  KEY orders_status (Status)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- Seq is never named by the server; as the key it keeps each order's rows in
-- insertion order.
CREATE TABLE IF NOT EXISTS executors (
  Seq BIGINT NOT NULL AUTO_INCREMENT,
  ID BIGINT NOT NULL,
  Executors BIGINT NULL,
  PRIMARY KEY (Seq),
  KEY executors_order (ID),
  KEY executors_member (Executors)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS safetychecklist (
  Seq BIGINT NOT NULL AUTO_INCREMENT,
  ID BIGINT NOT NULL,
  SafetyChecklist TEXT NULL,
  PRIMARY KEY (Seq),
  KEY safetychecklist_order (ID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;
