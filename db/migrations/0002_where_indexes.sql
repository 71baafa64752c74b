-- An index on every column the server looks rows up by, for databases that
-- were created without them (the tables of 0001 already have them).
CREATE INDEX IF NOT EXISTS executors_order ON executors (ID);
CREATE INDEX IF NOT EXISTS executors_member ON executors (Executors);
CREATE INDEX IF NOT EXISTS safetychecklist_order ON safetychecklist (ID);
