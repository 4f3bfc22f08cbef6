alter table ConnectAccount add sortOrder integer DEFAULT 0
update ConnectAccount set sortOrder = primaryKey
