-- The bench members on empty tables: 1 Admin (bench_admin) and 50 Operators
-- (bench_op01 to bench_op50), all with the password hash @hash. Run before
-- bench/seed.sql or bench/seed_history.sql, which add the orders.

DELETE FROM safetychecklist;
DELETE FROM executors;
DELETE FROM orders;
DELETE FROM members;

INSERT INTO members (Name, Password, Role, Status, Avatar)
VALUES ('bench_admin', @hash, 'Admin', 'standby', '');

INSERT INTO members (Name, Password, Role, Status, Avatar)
SELECT CONCAT('bench_op', LPAD(seq, 2, '0')), @hash, 'Operator', 'standby', CONCAT('avatar-', seq, '.png')
FROM seq_1_to_50 ORDER BY seq;

