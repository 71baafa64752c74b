-- The four tables with exactly the columns the server's statements name and
-- nothing else: no key on executors and safetychecklist, only plain indexes on
-- their order ids, and the database's case-insensitive collation throughout,
-- as an installation made before db/schema.sql may have them. The work order
-- suites run against it as well (WO_TEST_SCHEMA). There is no idempotency_keys table
-- (the server then ignores the Idempotency-Key header) and no order_recorders table
-- (the server then keeps no recorder of a new order).

CREATE TABLE members (
  ID BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  Name VARCHAR(191) NOT NULL,
  Password VARCHAR(255) NULL,
  Role VARCHAR(32) NULL,
  Status VARCHAR(32) NULL,
  Avatar TEXT NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE orders (
  ID BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  Priority TEXT NULL,
  TimeDisplay TEXT NULL,
  TimeSort TEXT NULL,
  Requester TEXT NULL,
  Location TEXT NULL,
  Device TEXT NULL,
  Problem TEXT NULL,
  WorkingHours TEXT NULL,
  Status VARCHAR(191) NULL,
  CompletedAt TEXT NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE executors (
  ID BIGINT NULL,
  Executors BIGINT NULL,
  KEY executors_order (ID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE safetychecklist (
  ID BIGINT NULL,
  SafetyChecklist TEXT NULL,
  KEY safetychecklist_order (ID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;
