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
