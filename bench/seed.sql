-- The bench data set: 2,000 orders in mixed statuses, each with 1-3
-- executors and 2-4 checklist items, for the members of
-- bench/seed_members.sql (run first). Deterministic, so every run reads the
-- same rows.
--
-- Order n's first executor is Operator ((n - 1) mod 50) + 1, so orders 1-50
-- each belong to one Operator: the take+complete cycle runs on them.

INSERT INTO orders (ID, Priority, TimeDisplay, TimeSort, Requester, Location, Device, Problem, WorkingHours, Status,
                    CompletedAt)
SELECT seq,
       ELT(1 + seq % 4, 'low', 'medium', 'high', 'urgent'),
       CONCAT('2024-05-', LPAD(1 + seq % 28, 2, '0'), ' 08:', LPAD(seq % 60, 2, '0')),
       CONCAT('2024-05-', LPAD(1 + seq % 28, 2, '0'), ' 08:', LPAD(seq % 60, 2, '0'), ':00'),
       CONCAT('Requester ', 1 + seq % 40),
       CONCAT('Line ', 1 + seq % 12, ', station ', 1 + seq % 7),
       CONCAT('Press P-', 100 + seq % 60),
       CONCAT('Hydraulic pressure drops during cycle ', seq, '; noise at start-up <check> & report'),
       CAST(1 + seq % 8 AS CHAR),
       ELT(1 + seq % 3, 'pending', 'progress', 'completed'),
       IF(seq % 3 = 2, CONCAT('2024-06-', LPAD(1 + seq % 28, 2, '0'), ' 16:00'), NULL)
FROM seq_1_to_2000 ORDER BY seq;

INSERT INTO executors (ID, Executors)
SELECT o.seq, m.ID
FROM seq_1_to_2000 o
JOIN seq_0_to_2 j ON j.seq < 1 + o.seq % 3
JOIN members m ON m.Name = CONCAT('bench_op', LPAD((o.seq - 1 + 17 * j.seq) % 50 + 1, 2, '0'))
ORDER BY o.seq, j.seq;

INSERT INTO safetychecklist (ID, SafetyChecklist)
SELECT o.seq, ELT(1 + j.seq, 'Lockout/tagout applied', 'Pressure released', 'Area cordoned off', 'PPE checked')
FROM seq_1_to_2000 o
JOIN seq_0_to_3 j ON j.seq < 2 + o.seq % 3
ORDER BY o.seq, j.seq;
