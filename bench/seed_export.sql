-- What the orders' export reads beyond the orders (after bench/seed_history.sql):
-- each order's create event at its recorded time, a completion event 8 hours
-- later and a close-out with its working minutes for each completed order,
-- and a link to one of 90 machines for every other order.

INSERT INTO order_events (OrderID, Kind, MemberID, MemberName, At, Details)
SELECT o.ID, 'create', 1, 'bench_admin', TIMESTAMP'2021-01-01 06:00:00' + INTERVAL o.ID * 7 MINUTE, '{}'
FROM orders o ORDER BY o.ID;

INSERT INTO order_events (OrderID, Kind, MemberID, MemberName, At, Details)
SELECT o.ID, 'complete', 1, 'bench_admin', TIMESTAMP'2021-01-01 14:00:00' + INTERVAL o.ID * 7 MINUTE, '{}'
FROM orders o WHERE o.Status = 'completed' ORDER BY o.ID;

INSERT INTO order_closeouts (OrderID, WorkDone, Cause, CauseText, ActualMinutes, MemberID, At)
SELECT o.ID, 'Replaced the worn part', ELT(1 + o.ID % 5, 'wear', 'misuse', 'design', 'unknown', 'other'),
       IF(o.ID % 3 = 0, 'Seal hardened, "as usual"', NULL), 15 * (1 + o.ID % 16), 1,
       TIMESTAMP'2021-01-01 14:00:00' + INTERVAL o.ID * 7 MINUTE
FROM orders o WHERE o.Status = 'completed' ORDER BY o.ID;

INSERT INTO equipment (Code, Name, Location, CreatedAt, UpdatedAt)
SELECT CONCAT('M-', 100 + seq), CONCAT('Machine ', 100 + seq), CONCAT('Building ', 1 + seq % 6), UTC_TIMESTAMP(),
       UTC_TIMESTAMP()
FROM seq_0_to_89;

INSERT INTO order_equipment (OrderID, EquipmentID)
SELECT o.ID, 1 + o.ID % 90 FROM orders o WHERE o.ID % 2 = 0 ORDER BY o.ID;

ANALYZE TABLE order_events, order_closeouts, order_equipment;
