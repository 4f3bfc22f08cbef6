#include "common/download_import/import_step.h"

#include "common/document/message_log.h"
#include "common/services/remote/outside_text.h"

#include "platform/foundation/dispatch_queue.h"

#include <QStringList>

#include <algorithm>

#include <cxxabi.h>
#include <cstdlib>
#include <typeinfo>

namespace {

// The most of one failure or note a message-log entry quotes: a service's answer
// or a name it sent is not ours to size.
constexpr qsizetype kLongestLine = 2000;

// The error with its description and failure reason cut to what an entry quotes.
platform::Error quotable(platform::Error error) {
    for (const QString& key : {platform::Error::kLocalizedDescriptionKey, platform::Error::kLocalizedFailureReasonKey})
        if (const QVariant text = error.userInfo().value(key); text.typeId() == QMetaType::QString)
            error.userInfo().insert(key, outside_text::cut(text.toString(), kLongestLine));
    return error;
}

platform::Error saveFailure(const platform::Error& cause) {
    QString reason = cause.isNull() ? QStringLiteral("the store gave no reason") : cause.localizedDescription();
    // The store's own words (a full disk, a refusing trigger) are in the failure reason.
    if (const QString why = cause.localizedFailureReason(); !why.isEmpty() && !reason.contains(why))
        reason += QStringLiteral(" (%1)").arg(why);
    return platform::Error::make(kImportStepSaveErrorDomain, 1,
                                 QStringLiteral("The downloaded data could not be saved: %1").arg(reason));
}

}  // namespace

ImportStep::~ImportStep() = default;

QString ImportStep::className() const {
    const char* mangled = typeid(*this).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled : mangled);
    std::free(demangled);
    // The plain class name, as the logs have always shown it.
    if (!name.contains(QLatin1Char('<'))) name = name.section(QStringLiteral("::"), -1);
    return name;
}

void ImportStep::runStepWithImportManager(const std::shared_ptr<ImportStepHost>& manager) {
    m_manager = manager;
    if (manager) m_runStartDate = manager->runStartDate();
    const auto self = shared_from_this();
    if (!m_context) {
        qWarning("The %s step was started without a context", qPrintable(className()));
        return;
    }
    // Always later, also on a main-queue context: never inside the manager's call.
    m_context->perform([self] {
        if (self->stepCancelled()) return;
        self->runStep();
    });
}

void ImportStep::done() {
    if (stepCancelled()) return;
    bool expected = false;
    if (!m_completed.compare_exchange_strong(expected, true)) {
        // A programming error; the first done already moved the run on, so this
        // one is reported and ignored instead of ending the process.
        qCritical(
            "KXStepAlreadyCompletedException: The %s step is already complete. Attempting to call done more "
            "than once is not safe.",
            qPrintable(className()));
        return;
    }
    const auto self = shared_from_this();
    if (!m_saveContextWhenDone || !m_context) {
        askForNextStep();
        return;
    }
    // The run moves on once the root has written the work too, so that a write
    // that fails is this step's failure, not a success with a line in the log.
    // A cancel that comes after done (a quit ending the run) keeps the work the step
    // finished; only the run does not go on (askForNextStep drops a cancelled step).
    auto saveThenGoOn = [self] {
        platform::Error error;
        if (!tvk_save(self->m_context, &error)) {
            self->markFailed(saveFailure(error));
            self->askForNextStep();
            return;
        }
        const ManagedObjectContextPtr parent = self->m_context->parent();
        if (!parent) {
            self->askForNextStep();
            return;
        }
        parent->perform([self, parent] {
            platform::Error parentError;
            if (!tvk_save(parent, &parentError)) self->markFailed(saveFailure(parentError));
            self->askForNextStep();
        });
    };
    // The save runs on the context's own queue and before the run moves on; the
    // caller (the main thread, in the failure paths of the service steps) does not wait.
    if (m_context->queue().isCurrent()) saveThenGoOn();
    else m_context->perform(saveThenGoOn);
}

void ImportStep::askForNextStep() {
    const auto self = shared_from_this();
    platform::DispatchQueue::main().async([self] {
        // A step cancelled meanwhile was already moved past by the manager; asking
        // again would start a second step beside the one now running.
        if (self->stepCancelled() || !self->m_manager) return;
        self->m_manager->nextStep();
    });
}

void ImportStep::cancel() {
    const std::shared_ptr<ImportStepHost> manager = m_manager;
    if (!manager) return;
    platform::DispatchQueue::main().async([manager] { manager->cancelImport(); });
}

void ImportStep::markFailed(const platform::Error& error) {
    QMutexLocker locker(&m_errorsLock);
    m_errors.append(
        error.isNull() ? platform::Error::make(QStringLiteral("ImportStep"), 0, QStringLiteral("The download failed.")) : error);
}

void ImportStep::addError(const platform::Error& error) {
    if (stepCancelled()) return;
    markFailed(error);
    done();
}

void ImportStep::markNotRun(const QString& reason) {
    QMutexLocker locker(&m_errorsLock);
    m_notRunReason = reason;
}

QString ImportStep::notRunReason() const {
    QMutexLocker locker(&m_errorsLock);
    return m_notRunReason;
}

void ImportStep::addNote(const QString& note) {
    QMutexLocker locker(&m_errorsLock);
    m_notes << outside_text::cut(note, kLongestLine);
}

void ImportStep::addCutNames(const outside_names::Cuts& cuts) {
    if (cuts.isEmpty()) return;
    QMutexLocker locker(&m_errorsLock);
    m_cutNames.add(cuts);
}

QStringList ImportStep::notes() const {
    QMutexLocker locker(&m_errorsLock);
    if (m_cutNames.isEmpty()) return m_notes;
    return m_notes + QStringList{m_cutNames.line()};
}

bool ImportStep::failed() const {
    QMutexLocker locker(&m_errorsLock);
    return !m_errors.isEmpty();
}

QList<platform::Error> ImportStep::errors() const {
    QMutexLocker locker(&m_errorsLock);
    return m_errors;
}

void ImportStep::logOutcome(MessageLog* log) const {
    if (stepCancelled() || !hasCompleted()) return;
    const QString stepTitle = title();
    const QList<platform::Error> failures = errors();
    const QStringList stepNotes = notes();
    if (!failures.isEmpty()) {
        QStringList descriptions;
        for (const platform::Error& error : failures) descriptions << quotable(error).localizedDescription();
        descriptions += stepNotes;
        const auto unsaved = std::find_if(failures.begin(), failures.end(), [](const platform::Error& error) {
            return error.domain() == kImportStepSaveErrorDomain;
        });
        if (stepTitle.isEmpty() && log && unsaved != failures.end()) {
            // Work that was lost is the user's business even from a step that shows no entry.
            log->addError(quotable(*unsaved), kImportStepSaveFailedTitle);
            return;
        }
        if (stepTitle.isEmpty() || !log) {
            qWarning("The %s step failed: %s", qPrintable(className()), qPrintable(descriptions.join(QLatin1Char('\n'))));
            return;
        }
        // One entry per step: the first error, with every failure listed when there were several.
        log->addError(quotable(failures.first()), stepTitle,
                      descriptions.size() > 1 ? descriptions.join(QLatin1Char('\n')) : QString());
        return;
    }
    if (stepTitle.isEmpty() || !log) return;
    if (const QString reason = notRunReason(); !reason.isEmpty()) {
        log->addWarning(stepTitle, reason);
        return;
    }
    if (!stepNotes.isEmpty()) {
        log->addWarning(stepTitle, stepNotes.join(QLatin1Char('\n')));
        return;
    }
    log->addSuccessMessageWithTitle(stepTitle, kImportStepSuccessDetails);
}

void ImportStep::forward(const std::function<void(ImportStepHost&)>& call) {
    if (stepCancelled()) return;
    const std::shared_ptr<ImportStepHost> manager = m_manager;
    if (!manager) return;
    platform::DispatchQueue::main().sync([&] {
        if (stepCancelled()) return;
        call(*manager);
    });
}

void ImportStep::updateProgressMessage(const QString& message, bool indeterminate) {
    forgetShownValue();
    forward([&](ImportStepHost& m) {
        if (indeterminate) m.makeProgressIndeterminateWithMessage(message);
        else m.updateProgressMessage(message);
    });
}

void ImportStep::updateProgressCurrentValue(quint64 current, quint64 maxValue) {
    const int permille = maxValue ? int(1000.0L * std::min(current, maxValue) / maxValue) : -1;
    if (permille >= 0 && permille == m_shownPermille && maxValue == m_shownMax) return;
    m_shownPermille = permille;
    m_shownMax = maxValue;
    forward([&](ImportStepHost& m) {
        m.updateProgressMaxValue(maxValue);
        m.updateProgressCurrentValue(current);
    });
}

std::future<void> ImportStep::updateProgress(const QString& message, quint64 current, quint64 maxValue) {
    auto applied = std::make_shared<std::promise<void>>();
    std::future<void> answer = applied->get_future();
    forgetShownValue();
    const std::shared_ptr<ImportStepHost> manager = m_manager;
    if (stepCancelled() || !manager) {
        applied->set_value();
        return answer;
    }
    const auto self = shared_from_this();
    platform::DispatchQueue::main().async([self, manager, message, current, maxValue, applied] {
        // Dropped when the step was cancelled meanwhile, as forward() drops it.
        if (!self->stepCancelled()) {
            manager->updateProgressMessage(message);
            manager->updateProgressMaxValue(maxValue);
            manager->updateProgressCurrentValue(current);
        }
        applied->set_value();
    });
    return answer;
}

void ImportStep::incrementProgress() {
    forgetShownValue();
    forward([](ImportStepHost& m) { m.incrementProgress(); });
}

void ImportStep::dismissProgress() {
    forgetShownValue();
    forward([](ImportStepHost& m) { m.dismissProgress(); });
}

void ImportStep::addSuccessMessageWithTitle(const QString& title) {
    forward([&](ImportStepHost& m) { m.addSuccessMessageWithTitle(title); });
}

bool ImportStep::failedWithoutRemotes() {
    if (m_remotes) return false;
    addError(platform::Error::make(QStringLiteral("ImportStep"), 0,
                                   className() + QStringLiteral(" was made without the remote services it talks to")));
    return true;
}
