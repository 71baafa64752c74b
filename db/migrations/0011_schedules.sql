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
