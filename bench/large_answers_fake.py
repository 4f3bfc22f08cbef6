#!/usr/bin/env python3
# A loopback stand-in for the maker's service, the ranking server and the store,
# with answers large enough to measure the memory of a download run:
#
#   large_answers_fake.py PORT REPORTS REVIEW_PAGES REVIEWS_PER_PAGE REPORT_FILE [noids] [large=N] [iads=N]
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
# told apart by reviewer and text only. With large=N the first N entries of the
# listing are all REPORT_FILE, each under a day of its own (its dates rewritten to
# that day), so that the run imports N copies of it (bench/large_report.py writes
# one of a given size). With iads=N the service lists ad figures for products
# 400000000 to 400000003, each answer holding N tiny entries ({"x":{}}) that are
# no days. With rankings=1 the ranking server has data newer than any product's and
# knows none of them: every product is asked for and answered "unknown identifier".
# With newdata the service says it has new data (the automatic download takes it);
# with trace every request of the ranking server, the sync of the accounts and every
# 100th store lookup are printed as "PATH COUNT" (bench/quit_steps.sh waits on them).
# Any password is accepted; run download_run with TARVEK_DOWNLOAD_RUN_FAST=1.
#
# For bench/large_catalogue.sh: with later_days=N and later_file=PATH the service
# also has N daily reports made of the file at PATH (a report of 01/01/2012, its
# dates rewritten to 02/01/2012, 02/02/2012, ...), listed only once published: each
# GET of /bench/publish lists one more (ids 1000 on). With log_requests every request
# is printed as it comes, "SECONDS PATH" (seconds since the epoch). With
# reviews_forbidden the store's review pages answer 403, as to one who asked too
# often: the application then asks the review feed, without its pause between pages.
import json, sys, threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlparse, parse_qs

port, reports, pages, per_page, report_file = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
options = sys.argv[6:]
with_ids = 'noids' not in options
def option(name, default):
    for o in options:
        if o.startswith(name + '='):
            return int(o.split('=', 1)[1])
    return default
large = max(1, min(option('large', 1), reports))
iad_entries = option('iads', 0)
rankings = option('rankings', 0)
new_data = 'newdata' in options
trace = 'trace' in options
counts, counts_lock = {}, threading.Lock()
IAD_PRODUCTS = ['4000000%02d' % n for n in range(4)]
UUID = "0A1B2C3D-0000-4000-8000-00000000A11D"
VENDOR = "80012345"
report_text = open(report_file, 'rb').read()
report_name = report_file.rsplit('/', 1)[-1]
# The copies of the report (large=N) by id: id 1 is the file itself, id 100+n its
# copy dated n days after 2012-01-01.
def large_copy(n):
    return report_text.replace(b'\t01/01/2012\t01/01/2012\t', b'\t%s\t%s\t' % ((LARGE_DAYS[n],) * 2))
LARGE_DAYS = [b'%02d/%02d/%d' % (1 + (n // 28) % 12, 1 + n % 28, 2013 + n // 336) for n in range(large)]

def index_body():
    parts = [b'{"success":true,"accounts":{"%s":{"%s":{"name":"Vendor Co","payments":[],"reports":[' % (UUID.encode(), VENDOR.encode())]
    entries = [b'{"id":1,"file_name":"%s","updated_at":1400000100,"report_type":"Daily"}' % report_name.encode()]
    for n in range(1, large):
        m, d, y = LARGE_DAYS[n].split(b'/')
        entries.append(b'{"id":%d,"file_name":"S_D_%s_%s%s%s.txt","updated_at":%d,"report_type":"Daily"}' % (100 + n, VENDOR.encode(), y, m, d, 1400000100 + n))
    for n in range(large, reports):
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

# The large-catalogue benchmark's later days (later_days=N later_file=PATH), its
# request log (log_requests) and its refused review pages (reviews_forbidden).
import time
later_days = option('later_days', 0)
later_text = b''
for o in options:
    if o.startswith('later_file='):
        later_text = open(o.split('=', 1)[1], 'rb').read()
later_published = [0]
log_requests = 'log_requests' in options
reviews_forbidden = 'reviews_forbidden' in options
def later_date(n):
    return b'02/%02d/2012' % (1 + n)
def later_index():
    entries = [b'{"id":%d,"file_name":"S_D_%s_201202%02d.txt","updated_at":%d,"report_type":"Daily"}'
               % (1000 + n, VENDOR.encode(), 1 + n, 1400100000 + n) for n in range(later_published[0])]
    return INDEX[:-len(b']}}}}')] + b''.join(b',' + e for e in entries) + b']}}}}'
def later_report(rid):
    n = int(rid) - 1000 if rid.isdigit() else -1
    if not 0 <= n < later_published[0]:
        return None
    return later_text.replace(b'\t01/01/2012\t01/01/2012\t', b'\t%s\t%s\t' % ((later_date(n),) * 2))
def later_answer(handler, path, query):
    # True once it answered (the later days' requests), None for the others.
    if log_requests:
        print('%.3f %s' % (time.time(), handler.path), flush=True)
    if reviews_forbidden and path.endswith('/customerReviews'):
        handler.send(403, b'forbidden', "text/html")
        return True
    if path == '/bench/publish' and later_published[0] < later_days:
        later_published[0] += 1
        handler.send(200, b'%d' % later_published[0], "text/plain")
        return True
    if path == '/api/reports/index' and later_published[0]:
        handler.send(200, later_index())
        return True
    if path == '/api/reports/download_report':
        text = later_report(query.get('id', [''])[0])
        if text is not None:
            handler.send(200, text, "text/plain")
            return True
    return None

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
        if log_requests:
            print('%.3f %s' % (time.time(), self.path), flush=True)
        if self.path.startswith('/api/users/verify'):
            return self.send(200, b'{"success":true,"credentials":"77,k","credentials_digest":"dg"}')
        self.send(404, b'{}')
    def do_GET(self):
        u = urlparse(self.path)
        q = parse_qs(u.query)
        p = u.path
        if trace:
            with counts_lock:
                n = counts[p] = counts.get(p, 0) + 1
                if p.startswith('/rankings/') or p == '/api/connect_accounts' or (p == '/lookup' and n % 100 == 0):
                    print(p, n, flush=True)
        if p == '/api/reports/check_for_new_data' and new_data:
            return self.send(200, b'{"success":true,"has_new_data":true}')
        if (later_days or log_requests or reviews_forbidden) and later_answer(self, p, q) is not None:
            return
        if p == '/api/connect_accounts':
            return self.send(200, json.dumps({"success": True, "connect_accounts": [{"id": 5, "name": "Main", "uuid": UUID, "username": "dev@example.com"}], "request_ids": {}}).encode())
        if p == '/api/reports/check_download_requests':
            return self.send(200, b'{"success":true,"requests":[]}')
        if p == '/api/reports/index':
            return self.send(200, INDEX)
        if p == '/api/reports/download_report':
            rid = q.get('id', [''])[0]
            if rid == '1':
                return self.send(200, report_text, "text/plain")
            if rid.isdigit() and 100 < int(rid) < 100 + large:
                return self.send(200, large_copy(int(rid) - 100), "text/plain")
            return self.send(404, b'gone', "text/plain")
        if p == '/api/currency/download':
            return self.send(200, b'{"success":true,"rates":[]}')
        if p == '/api/user_notifications':
            return self.send(200, b'{"success":true,"user_notifications":[]}')
        if p == '/api/reports/list_iad_products':
            listed = IAD_PRODUCTS if iad_entries else []
            return self.send(200, json.dumps({"success": True, "results": {UUID: listed}}).encode())
        if p == '/api/reports/download_iads':
            head = b'{"account_uuid":"%s","apple_id":"%s","last_iad_download_date":1400000000,"iads":[' % (
                UUID.encode(), q.get('apple_id', [''])[0].encode())
            return self.send(200, head + b','.join([b'{"x":{}}'] * iad_entries) + b']}')
        if p == '/rankings/last_update_date':
            return self.send(200, b'{"date":1400000000}' if rankings else b'{"date":0}')
        if p == '/rankings/request_rankings':
            return self.send(200, b'{"errors":["unknown identifier"]}')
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
