alter table ConnectAccount add webServiceIdentifier text
