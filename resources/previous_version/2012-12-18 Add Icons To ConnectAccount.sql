alter table ConnectAccount add iconData blob
