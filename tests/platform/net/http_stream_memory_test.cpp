// A large report body goes to its file in pieces: the process's resident memory
// rises by far less than the body's size while it streams.
#include "platform/net/http_client.h"

#include "support/fake_http_service.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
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

    const qint64 before = statusBytes("VmRSS");
    ASSERT_GT(before, 0);
    const bool peakReset = resetPeak();
    qint64 sampledPeak = before;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { sampledPeak = std::max(sampledPeak, statusBytes("VmRSS")); });
    sampler.start(10);

    QElapsedTimer clock;
    clock.start();
    std::optional<HttpResponse> answer;
    client.start(request, [&](const HttpResponse& response) { answer = response; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 120000));
    const qint64 elapsed = clock.elapsed();
    sampler.stop();
    sampledPeak = std::max(sampledPeak, statusBytes("VmRSS"));
    const qint64 peak = peakReset ? std::max(sampledPeak, statusBytes("VmHWM")) : sampledPeak;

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
                static_cast<long long>(elapsed), before / 1048576.0, peak / 1048576.0, rise / 1048576.0,
                peakReset ? "kernel peak and 10 ms samples" : "10 ms samples");
    EXPECT_LT(rise, kAllowedRise);
}
