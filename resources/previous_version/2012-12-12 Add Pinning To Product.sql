alter table Product add pinned integer DEFAULT 0
