// A large report body goes to its file in pieces: the process's resident memory
// rises by far less than the body's size while it streams.
#include "platform/net/http_client.h"

#include "support/fake_http_service.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>

using namespace platform::net;

namespace {

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"); -1 when unreadable.
qint64 statusBytes(const char* field) {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(QByteArray(field) + ':'))
            return line.mid(qstrlen(field) + 1).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

// Starts the peak (VmHWM) afresh from the current resident size, where the kernel allows it.
bool resetPeak() {
    QFile clear("/proc/self/clear_refs");
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// The rise of resident memory over the start, at its peak: the kernel's peak
// where it can be reset, and samples every 10 ms either way.
class PeakMeter {
public:
    PeakMeter() : m_before(statusBytes("VmRSS")), m_peakReset(resetPeak()), m_sampled(m_before) {
        QObject::connect(&m_sampler, &QTimer::timeout, [this] { sample(); });
        m_sampler.start(10);
    }
    qint64 before() const { return m_before; }
    qint64 peak() {
        m_sampler.stop();
        sample();
        return m_peakReset ? std::max(m_sampled, statusBytes("VmHWM")) : m_sampled;
    }
    const char* how() const { return m_peakReset ? "kernel peak and 10 ms samples" : "10 ms samples"; }

private:
    void sample() { m_sampled = std::max(m_sampled, statusBytes("VmRSS")); }
    qint64 m_before;
    bool m_peakReset;
    qint64 m_sampled;
    QTimer m_sampler;
};

}  // namespace

TEST(HttpStreamMemory, A200MegabyteBodyStreamsToItsFileWithLittleMemory) {
    constexpr qint64 kSize = 200ll * 1024 * 1024;
    constexpr qint64 kAllowedRise = 50ll * 1024 * 1024;
    FakeHttpService service;
    service.setRoute("GET", "/api/reports/download_report",
                     FakeHttpService::Answer().withHeader("Content-Type", "text/plain").generated(kSize));
    HttpClient client(service.url("/api"));
    QTemporaryDir folder;
    HttpRequest request = HttpRequest::get("reports/download_report", {{"id", 1}});
    request.answerKind = AnswerKind::File;
    request.filePath = folder.filePath("report.txt");
    request.timeout = std::chrono::seconds(120);

    PeakMeter meter;
    const qint64 before = meter.before();
    ASSERT_GT(before, 0);

    QElapsedTimer clock;
    clock.start();
    std::optional<HttpResponse> answer;
    client.start(request, [&](const HttpResponse& response) { answer = response; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 120000));
    const qint64 elapsed = clock.elapsed();
    const qint64 peak = meter.peak();

    ASSERT_TRUE(answer->ok()) << answer->error.debugString().toStdString();
    EXPECT_EQ(answer->bytesReceived, kSize);
    QFile file(request.filePath);
    ASSERT_EQ(file.size(), kSize);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    for (const qint64 offset : {0ll, 12345678ll, kSize - 1}) {
        file.seek(offset);
        char byte = 0;
        file.getChar(&byte);
        EXPECT_EQ(byte, FakeHttpService::generatedByte(offset)) << offset;
    }

    const qint64 rise = peak - before;
    std::printf("[ figures  ] 200 MB streamed in %lld ms; resident %.1f MB before, peak %.1f MB, rise %.1f MB (%s)\n",
                static_cast<long long>(elapsed), before / 1048576.0, peak / 1048576.0, rise / 1048576.0, meter.how());
    EXPECT_LT(rise, kAllowedRise);
}

// A JSON text of tiny values under the size limit is refused before it is parsed
// (parsed, 31 MiB of them take over a gigabyte), however its body is framed.
TEST(HttpStreamMemory, AnAnswerOfTinyJsonValuesIsRefusedBeforeItIsParsed) {
    using Answer = FakeHttpService::Answer;
    constexpr qint64 kUnderLimit = 31ll * 1024 * 1024;
    constexpr qint64 kAllowedRise = 160ll * 1024 * 1024;
    struct Case {
        const char* name;
        Answer answer;
    };
    const QList<Case> cases = {
        {"tiny objects", Answer(200, "[").framed(kUnderLimit, "{}]", "{},")},
        {"tiny members", Answer(200, "{").framed(kUnderLimit, "\"z\":0}", "\"a\":0,")},
        {"tiny elements to the close", Answer(200, "[").framed(kUnderLimit, "0]", "0,").closeDelimited()},
    };
    FakeHttpService service;
    HttpClient client(service.url("/api"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.setRoute("POST", "/api/users/verify", c.answer);
        HttpRequest request = HttpRequest::post("users/verify", {{"email", "me@example.com"}});
        request.timeout = std::chrono::seconds(120);
        PeakMeter meter;
        std::optional<HttpResponse> answer;
        client.start(request, [&](const HttpResponse& response) { answer = response; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 120000));
        const qint64 rise = meter.peak() - meter.before();
        std::printf("[ figures  ] %s: %lld bytes read, peak rise %.1f MB (%s)\n", c.name,
                    static_cast<long long>(answer->bytesReceived), rise / 1048576.0, meter.how());
        EXPECT_EQ(answer->error.code(), kHttpBadAnswer) << answer->error.debugString().toStdString();
        EXPECT_FALSE(isAnswerTooLarge(answer->error));
        EXPECT_TRUE(answer->error.localizedDescription().contains(QStringLiteral("values")))
            << answer->error.localizedDescription().toStdString();
        EXPECT_LE(answer->bytesReceived, defaultAnswerSizeLimit());
        EXPECT_LT(rise, kAllowedRise);
    }

    // Below the value limit a text of tiny values is read whole.
    const qsizetype limit = defaultJsonValueLimit();
    setDefaultJsonValueLimit(1000);
    service.setRoute("POST", "/api/users/verify", Answer(200, "[").framed(2 * 998, "0]", "0,"));
    std::optional<HttpResponse> taken;
    client.start(HttpRequest::post("users/verify"), [&](const HttpResponse& response) { taken = response; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return taken.has_value(); }, 30000));
    EXPECT_TRUE(taken->ok()) << taken->error.debugString().toStdString();
    EXPECT_EQ(taken->json.toArray().size(), 999);  // and the array: 1,000 values
    service.setRoute("POST", "/api/users/verify", Answer(200, "[").framed(2 * 999, "0]", "0,"));
    taken.reset();
    client.start(HttpRequest::post("users/verify"), [&](const HttpResponse& response) { taken = response; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return taken.has_value(); }, 30000));
    EXPECT_EQ(taken->error.code(), kHttpBadAnswer);
    setDefaultJsonValueLimit(limit);
}

// An answer without a length is held no further than the size limit, and its
// connection is closed at once. Over http without a proxy the manager's own
// replies decoded such a body (after a POST) for as long as the server sent it,
// before handing anything over: 1 GiB chunked made a rise of 0.4-2.0 GB whatever
// the read buffer size; the answers are read from our own socket now. Over https
// the manager's socket is buffered and the same answers stop near the limit.
TEST(HttpStreamMemory, AnAnswerWithoutALengthPastItsLimitIsNotHeld) {
    using Answer = FakeHttpService::Answer;
    struct Case {
        const char* name;
        Answer answer;
    };
    const QList<Case> cases = {
        {"chunked", Answer().generated(qint64(1) << 30).chunked(64 * 1024)},
        {"to the close", Answer().generated(qint64(1) << 30).closeDelimited()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHttpService service;
        service.setRoute("POST", "/api/users/verify", c.answer);
        HttpClient client(service.url("/api"));
        PeakMeter meter;
        QElapsedTimer clock;
        clock.start();
        std::optional<HttpResponse> response;
        client.start(HttpRequest::post("users/verify"), [&](const HttpResponse& r) { response = r; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return response.has_value(); }, 120000));
        const qint64 elapsed = clock.elapsed();
        const qint64 rise = meter.peak() - meter.before();
        std::printf("[ figures  ] %s: %lld bytes read in %lld ms, peak rise %.1f MB (%s)\n", c.name,
                    static_cast<long long>(response->bytesReceived), static_cast<long long>(elapsed), rise / 1048576.0,
                    meter.how());
        EXPECT_TRUE(isAnswerTooLarge(response->error)) << response->error.debugString().toStdString();
        EXPECT_LE(response->bytesReceived, defaultAnswerSizeLimit() + 2 * 1024 * 1024);
        EXPECT_LT(rise, 160ll * 1024 * 1024);
        // The server is not left sending into a connection nobody reads.
        EXPECT_TRUE(QTest::qWaitFor([&] { return service.openNow() == 0; }, 10000));
    }
}
