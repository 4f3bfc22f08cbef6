#include "common/download_import/steps_reports/import_root_writer.h"

#include "common/download_import/steps_reports/report_import_helper.h"

#include "platform/store/managed_object_context.h"

#include <QMutexLocker>

#include <algorithm>
#include <atomic>
#include <deque>

struct ImportRootWriter::State {
    ManagedObjectContextPtr root;
    std::weak_ptr<ReportImportHelper> helper;
    ReportStore reportStore;
    int reportsPerWrite = kReportsPerWrite;
    std::atomic<int> pushedReports{0};
    std::atomic<qsizetype> pushedBytes{0};
    // The writes queued and not known to be done, oldest first; only the importing
    // side touches them.
    std::deque<std::shared_future<void>> writes;

    mutable QMutex lock;
    QList<platform::Error> failures;
    // Copies whose rows a failed write left in the root: they go with the next write.
    std::vector<ReportStore::UnwrittenCopy> carried;

    explicit State(const ReportStore& store) : reportStore(store) {}
};

ImportRootWriter::ImportRootWriter(ManagedObjectContextPtr root, const std::shared_ptr<ReportImportHelper>& helper,
                                   int reportsPerWrite)
    : m_state(std::make_shared<State>(helper->reportStore())) {
    m_state->root = std::move(root);
    m_state->helper = helper;
    m_state->reportsPerWrite = std::max(1, reportsPerWrite);
    helper->setCopiesWaitForParentWrite(true);
    helper->setStoreReadsDoneHandler([state = m_state] {
        if (state->pushedReports.load() >= state->reportsPerWrite || state->pushedBytes.load() >= kBytesPerWrite)
            queueWrite(state);
    });
}

ImportRootWriter::~ImportRootWriter() {
    if (const auto helper = m_state->helper.lock()) helper->setStoreReadsDoneHandler({});
}

void ImportRootWriter::reportImported(qsizetype textSize) {
    ++m_state->pushedReports;
    m_state->pushedBytes += textSize;
}

void ImportRootWriter::queueWrite(const std::shared_ptr<State>& shared) {
    State& state = *shared;
    // At most kWritesQueued writes wait or run: the imports do not run further ahead.
    // (The root runs them in order, so the last one done means every one is.)
    while (state.writes.size() >= size_t(kWritesQueued)) {
        state.writes.front().wait();
        state.writes.pop_front();
    }
    state.pushedReports = 0;
    state.pushedBytes = 0;
    auto copies = std::make_shared<std::vector<ReportStore::UnwrittenCopy>>();
    {
        QMutexLocker locker(&state.lock);
        copies->swap(state.carried);
    }
    if (const auto helper = state.helper.lock())
        for (ReportStore::UnwrittenCopy& copy : helper->takeUnwrittenCopies()) copies->push_back(std::move(copy));
    auto done = std::make_shared<std::promise<void>>();
    state.writes.push_back(done->get_future().share());
    // Every push of the copies' reports is queued on the root ahead of this write.
    state.root->perform([keep = shared, copies, done] {
        State& state = *keep;
        platform::Error error;
        if (tvk_save(state.root, &error)) {
            for (ReportStore::UnwrittenCopy& copy : *copies) state.reportStore.addWrittenCopy(std::move(copy));
        } else {
            qWarning("Save operation failed. (%s)", qPrintable(error.debugString()));
            QMutexLocker locker(&state.lock);
            state.failures.append(error);
            for (ReportStore::UnwrittenCopy& copy : *copies) state.carried.push_back(std::move(copy));
        }
        done->set_value();
    });
}

void ImportRootWriter::writeRest() { queueWrite(m_state); }

void ImportRootWriter::finish() {
    queueWrite(m_state);
    m_state->writes.back().wait();
    std::vector<ReportStore::UnwrittenCopy> carried;
    {
        QMutexLocker locker(&m_state->lock);
        carried.swap(m_state->carried);
    }
    if (carried.empty()) return;
    // The root keeps the rows it could not write and writes them with its next save
    // (the quit save at the latest): their copies take their places now, so that a
    // report is never lost; should the rows never be written, the forced re-import
    // reads them again from the copy.
    qWarning("The rows of %zu reports are not written yet; their copies are kept", carried.size());
    for (ReportStore::UnwrittenCopy& copy : carried) m_state->reportStore.addWrittenCopy(std::move(copy));
}

QList<platform::Error> ImportRootWriter::failures() const {
    QMutexLocker locker(&m_state->lock);
    return m_state->failures;
}
