-- Order statuses compare byte for byte, so the kaizen counts and the status
-- checks see exactly "completed", "pending" and "progress", never "Completed"
-- or "pending ". NO PAD: trailing blanks count too.
ALTER TABLE orders MODIFY Status VARCHAR(191) CHARACTER SET utf8mb4 COLLATE utf8mb4_nopad_bin NULL;
