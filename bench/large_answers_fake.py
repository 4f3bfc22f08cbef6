#!/usr/bin/env python3
# A loopback stand-in for the maker's service, the ranking server and the store,
# with answers large enough to measure the memory of a download run:
#
#   large_answers_fake.py PORT REPORTS REVIEW_PAGES REVIEWS_PER_PAGE REPORT_FILE [noids]
#   /usr/bin/time -v build/bench/download_run --service-url http://127.0.0.1:PORT/api/ \
#       --data-folder DIR --email me@example.com --password-file FILE \
#       --ranking-url http://127.0.0.1:PORT/ --store-url http://127.0.0.1:PORT/
#
# The listing holds REPORTS entries: the first is REPORT_FILE (a daily report of
# vendor 80012345 selling product 400000000), the others copies of 8 reports the
# service no longer has (404), so the run reads the whole listing but downloads 9
# reports. The product has REVIEW_PAGES review pages in every store it sells in,
# each with REVIEWS_PER_PAGE reviews not met before; with "noids" the reviews carry
# no identifier (no report link), and share their title and stars, so they are
# told apart by reviewer and text only. Any password is accepted;
# run download_run with TARVEK_DOWNLOAD_RUN_FAST=1.
import json, sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlparse, parse_qs

port, reports, pages, per_page, report_file = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
with_ids = not (len(sys.argv) > 6 and sys.argv[6] == 'noids')
UUID = "0A1B2C3D-0000-4000-8000-00000000A11D"
VENDOR = "80012345"
report_text = open(report_file, 'rb').read()
report_name = report_file.rsplit('/', 1)[-1]

def index_body():
    parts = [b'{"success":true,"accounts":{"%s":{"%s":{"name":"Vendor Co","payments":[],"reports":[' % (UUID.encode(), VENDOR.encode())]
    entries = [b'{"id":1,"file_name":"%s","updated_at":1400000100,"report_type":"Daily"}' % report_name.encode()]
    for n in range(1, reports):
        k = 2 + n % 8
        entries.append(b'{"id":%d,"file_name":"S_D_%s_201201%02d.txt","updated_at":%d,"report_type":"Daily"}' % (k, VENDOR.encode(), k, 1400000000 + 100 * k))
    parts.append(b','.join(entries))
    parts.append(b']}}}}')
    return b''.join(parts)

INDEX = index_body()
print("index bytes", len(INDEX), flush=True)

def review_page(page):
    reviews = []
    for r in range(per_page):
        rid = page * 100000 + r
        title = ('Title %d' % rid) if with_ids else 'Great app'
        report = ('<a class="report" href="https://store.test/reportAConcern?userReviewId=%d">Report</a>' % rid) if with_ids else ''
        reviews.append(
            '<div class="customer-review"><h5><span class="customerReviewTitle">%s</span></h5>'
            '<div class="rating" aria-label="4 stars"></div>'
            '<span class="user-info">by <a class="reviewer" href="https://store.test/reviews?userProfileId=%d">Reviewer %d</a>'
            ' - Version 1.%d - Mar 05, 2013</span><p class="content">Review text number %d, with a few words in it to make it '
            'look like a real review of an app.</p>%s</div>' % (title, rid, rid, r, rid, report))
    head = ''
    if page == 1:
        head = ('<div class="ratings-histogram"><span>, Average rating for the current version:</span>'
                '<a aria-label="4 stars, 120 Ratings">x</a><i aria-label="5 stars, 80 ratings"></i><i aria-label="4 stars, 25 ratings"></i>'
                '<i aria-label="3 stars, 10 ratings"></i><i aria-label="2 stars, 3 ratings"></i><i aria-label="1 star, 2 ratings"></i></div>')
    return ('<!DOCTYPE html><html><body>%s<div class="all-reviews"><div class="paginated-content" total-number-of-pages="%d">%s</div></div></body></html>'
            % (head, pages, ''.join(reviews))).encode()

class H(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a): pass
    def send(self, status, body, ctype="application/json"):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def do_POST(self):
        n = int(self.headers.get('Content-Length') or 0)
        self.rfile.read(n)
        if self.path.startswith('/api/users/verify'):
            return self.send(200, b'{"success":true,"credentials":"77,k","credentials_digest":"dg"}')
        self.send(404, b'{}')
    def do_GET(self):
        u = urlparse(self.path)
        q = parse_qs(u.query)
        p = u.path
        if p == '/api/connect_accounts':
            return self.send(200, json.dumps({"success": True, "connect_accounts": [{"id": 5, "name": "Main", "uuid": UUID, "username": "dev@example.com"}], "request_ids": {}}).encode())
        if p == '/api/reports/check_download_requests':
            return self.send(200, b'{"success":true,"requests":[]}')
        if p == '/api/reports/index':
            return self.send(200, INDEX)
        if p == '/api/reports/download_report':
            if q.get('id', [''])[0] == '1':
                return self.send(200, report_text, "text/plain")
            return self.send(404, b'gone', "text/plain")
        if p == '/api/currency/download':
            return self.send(200, b'{"success":true,"rates":[]}')
        if p == '/api/user_notifications':
            return self.send(200, b'{"success":true,"user_notifications":[]}')
        if p == '/api/reports/list_iad_products':
            return self.send(200, b'{"success":true,"results":{}}')
        if p == '/rankings/last_update_date':
            return self.send(200, b'{"date":0}')
        if p == '/lookup':
            return self.send(200, b'{"resultCount":0,"results":[]}')
        if p.endswith('/customerReviews'):
            page = int(q.get('page', ['1'])[0])
            if pages == 0 or page > pages:
                return self.send(404, b'no', "text/html")
            return self.send(200, review_page(page), "text/html; charset=utf-8")
        self.send(404, b'{}')

ThreadingHTTPServer.daemon_threads = True
ThreadingHTTPServer(("127.0.0.1", port), H).serve_forever()
