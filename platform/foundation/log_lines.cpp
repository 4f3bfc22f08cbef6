#include "platform/foundation/log_lines.h"

#include <atomic>

namespace platform {

namespace {

// The handler the limit hands its cut lines to; read from every thread that logs.
std::atomic<QtMessageHandler> s_next{nullptr};

void limitedLine(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const QtMessageHandler next = s_next.load();
    if (!next) return;
    if (message.size() <= kLongestLogLine) next(type, context, message);
    else next(type, context, cutText(message, kLongestLogLine));
}

}  // namespace

QString cutText(QStringView text, qsizetype longest) {
    if (text.size() <= longest) return text.toString();
    qsizetype kept = qMax<qsizetype>(longest, 0);
    if (kept > 0 && text.at(kept - 1).isHighSurrogate()) --kept;
    return text.left(kept).toString() + QStringLiteral("… (%1 characters)").arg(text.size());
}

LogLineLimit::LogLineLimit() {
    m_replaced = s_next.load();
    // Qt answers its own handler when none was installed, so there is always one to hand on to.
    m_before = qInstallMessageHandler(&limitedLine);
    // A limit made while another is installed keeps handing on to the same handler.
    if (m_before != &limitedLine) s_next.store(m_before);
}

LogLineLimit::~LogLineLimit() {
    qInstallMessageHandler(m_before);
    s_next.store(m_replaced);
}

}  // namespace platform
