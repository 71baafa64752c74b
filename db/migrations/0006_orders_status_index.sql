-- The index on the order status, for databases created without it: the open
-- work and a page of one status read newest first from the index (it holds
-- the order id too), and the counts by status read nothing else.
CREATE INDEX IF NOT EXISTS orders_status ON orders (Status);
