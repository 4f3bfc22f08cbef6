alter table Product add downloadRankings integer DEFAULT 1
alter table Product add downloadReviews integer DEFAULT 1
alter table Product add graphColor text
