-- The tables of the work order board. The server never creates or
-- alters tables; this file is loaded once into a new database.
-- Every text column is utf8mb4; no foreign keys, so rows for an order id
-- without an orders row stay possible. The server always writes values; the
-- columns stay nullable so that a row written by hand with a NULL is read
-- back as the failure it is, not refused at insert.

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
  -- Compared byte for byte, trailing blanks included, so the kaizen counts
  -- match "completed" and "pending" exactly. The index on it also holds the
  -- order id, so a page of one status reads newest first from the index.
  Status VARCHAR(191) CHARACTER SET utf8mb4 COLLATE utf8mb4_nopad_bin NULL,
  CompletedAt TEXT NULL,
  PRIMARY KEY (ID),
  KEY orders_status (Status)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- Seq is never named by the server; as the key it keeps each order's rows in
-- insertion order (the server runs as well on tables without it).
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

-- Keys of the create requests sent with an Idempotency-Key header: a repeat
-- of a key is answered with the order its first request created. Rows older
-- than a day are pruned by the server as new keys arrive.
CREATE TABLE IF NOT EXISTS idempotency_keys (
  IdempotencyKey VARCHAR(191) CHARACTER SET ascii COLLATE ascii_bin NOT NULL,
  RequestHash CHAR(64) CHARACTER SET ascii COLLATE ascii_bin NOT NULL,
  Status INT NOT NULL,
  OrderID BIGINT NOT NULL,
  CreatedAt DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (IdempotencyKey),
  KEY idempotency_keys_created (CreatedAt)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- Who recorded each work order: one row per order, written in the order's
-- own transaction. Orders made before this table existed have no row.
CREATE TABLE IF NOT EXISTS order_recorders (
  OrderID BIGINT NOT NULL,
  MemberID BIGINT NOT NULL,
  PRIMARY KEY (OrderID),
  KEY order_recorders_member (MemberID, OrderID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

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

-- Preventive schedules: work that comes back (every N days, weeks or months
-- from a start date, or every N weeks on a weekday), and the orders made
-- for them. A schedule names equipment or a location; its checklist
-- template is a JSON array of item texts and its technicians a JSON array
-- of member ids, both copied into each order it makes. Dates are calendar
-- dates in UTC; times are UTC, written from the server's clock.
CREATE TABLE IF NOT EXISTS schedules (
  ID BIGINT NOT NULL AUTO_INCREMENT,
  Title VARCHAR(200) NOT NULL,
  Problem TEXT NOT NULL,
  Priority VARCHAR(16) CHARACTER SET ascii COLLATE ascii_bin NOT NULL,
  EquipmentID BIGINT NULL,
  Location VARCHAR(200) NOT NULL DEFAULT '',
  ChecklistTemplate JSON NOT NULL,
  Technicians JSON NOT NULL,
  Recurrence VARCHAR(16) CHARACTER SET ascii COLLATE ascii_bin NOT NULL,
  EveryN INT NOT NULL,
  Weekday TINYINT NULL,
  StartDate DATE NOT NULL,
  DaysAhead INT NOT NULL DEFAULT 0,
  Paused TINYINT(1) NOT NULL DEFAULT 0,
  -- Dates before this one are not made up for: set on resume, so that a
  -- pause stops the orders of its time for good.
  NotBefore DATE NULL,
  CreatedBy BIGINT NOT NULL,
  CreatedAt DATETIME NOT NULL,
  UpdatedAt DATETIME NOT NULL,
  PRIMARY KEY (ID),
  KEY schedules_paused (Paused, ID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- One row per schedule and due date, written in the same transaction as the
-- order made for it (with its executors, checklist and history event): the
-- unique key makes each due order exactly once, however many servers run
-- the scheduler at the same moment. EquipmentID keeps the schedule's
-- equipment at the time, so the order can be linked to it.
CREATE TABLE IF NOT EXISTS schedule_runs (
  ScheduleID BIGINT NOT NULL,
  DueDate DATE NOT NULL,
  OrderID BIGINT NOT NULL,
  EquipmentID BIGINT NULL,
  CreatedAt DATETIME NOT NULL,
  PRIMARY KEY (ScheduleID, DueDate),
  KEY schedule_runs_order (OrderID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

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
