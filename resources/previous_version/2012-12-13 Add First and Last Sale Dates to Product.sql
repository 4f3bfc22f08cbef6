alter table Product add firstSaleDateTimestamp integer
alter table Product add lastSaleDateTimestamp integer
update Product set firstSaleDateTimestamp = (select min(dateTimestamp) from DailySalesSummary where productId = Product.primaryKey), lastSaleDateTimestamp = (select max(dateTimestamp) from DailySalesSummary where productId = Product.primaryKey)
