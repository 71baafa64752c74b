-- A plant's long history for bench/history (after bench/seed_members.sql):
-- 200,000 orders, of which 1,000 are open (500 pending, 500 in progress) and
-- the rest completed, each with 1-3 executors (every Operator has open
-- orders and a share of the history) and, once taken, 2-4 checklist
-- items. Texts have the lengths the crews type (a problem of 60-200 bytes).
-- @hash is the bcrypt hash every member's password gets; @orders the number
-- of orders (200000 unless set), a multiple of 200.

SET @orders = IFNULL(@orders, 200000);

-- Order n is open when n is a multiple of 200 (pending when also odd after
-- halving), spread across the whole history like the work left behind.
INSERT INTO orders (ID, Priority, TimeDisplay, TimeSort, Requester, Location, Device, Problem, WorkingHours, Status,
                    CompletedAt)
SELECT seq,
       ELT(1 + seq % 4, 'low', 'medium', 'high', 'urgent'),
       DATE_FORMAT(TIMESTAMP'2021-01-01 06:00:00' + INTERVAL seq * 7 MINUTE, '%Y-%m-%d %H:%i'),
       DATE_FORMAT(TIMESTAMP'2021-01-01 06:00:00' + INTERVAL seq * 7 MINUTE, '%Y-%m-%dT%H:%i:00.000Z'),
       CONCAT(ELT(1 + seq % 8, 'Anna', 'Bernd', 'Chiara', 'Dmitri', 'Elif', 'Farid', 'Greta', 'Hannes'), ' ',
              ELT(1 + seq % 5, 'Kowalski', 'Meyer', 'Rossi', 'Novak', 'Yilmaz')),
       CONCAT('Building ', 1 + seq % 6, ', line ', 1 + seq % 12, ', station ', 1 + seq % 9),
       CONCAT(ELT(1 + seq % 6, 'Press P-', 'Conveyor C-', 'Pump H-', 'Robot R-', 'Oven T-', 'Lathe L-'), 100 + seq % 90),
       CONCAT(ELT(1 + seq % 5, 'Hydraulic pressure drops during the cycle',
                  'Belt slips when loaded and the motor overheats after an hour',
                  'Oil leak at the main cylinder seal; puddle under the machine',
                  'Emergency stop trips without reason, mostly at shift start',
                  'Unusual noise from the gearbox'),
              ' (order ', seq, ')', REPEAT('; checked again, same fault', seq % 5)),
       CAST(1 + seq % 8 AS CHAR),
       IF(seq % 200 = 0, IF(seq % 400 = 0, 'progress', 'pending'), 'completed'),
       IF(seq % 200 = 0, NULL,
          DATE_FORMAT(TIMESTAMP'2021-01-01 14:00:00' + INTERVAL seq * 7 MINUTE, '%Y-%m-%d %H:%i'))
FROM seq_1_to_200000 WHERE seq <= @orders ORDER BY seq;

INSERT INTO executors (ID, Executors)
SELECT o.seq, m.ID
FROM seq_1_to_200000 o
JOIN seq_0_to_2 j ON j.seq < 1 + o.seq % 3
JOIN members m ON m.Name = CONCAT('bench_op', LPAD(((o.seq DIV 200) * 7 + o.seq + 17 * j.seq) % 50 + 1, 2, '0'))
WHERE o.seq <= @orders
ORDER BY o.seq, j.seq;

-- Pending orders have not been taken: no checklist yet.
INSERT INTO safetychecklist (ID, SafetyChecklist)
SELECT o.seq, ELT(1 + j.seq, 'Lockout/tagout applied', 'Pressure released', 'Area cordoned off', 'PPE checked')
FROM seq_1_to_200000 o
JOIN seq_0_to_3 j ON j.seq < 2 + o.seq % 3
WHERE o.seq <= @orders AND NOT (o.seq % 200 = 0 AND o.seq % 400 <> 0)
ORDER BY o.seq, j.seq;

ANALYZE TABLE orders, executors, safetychecklist;
