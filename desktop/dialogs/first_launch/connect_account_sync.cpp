/*
 * Brings the local connect accounts and those of the service together in one asynchronous run.
 * Start reads the local accounts on the root context, loadRemote fetches the service's list and
 * picks the new entries, takeTurn asks for missing credentials one entry at a time, upload sends
 * the collected entries, and merge writes both answers into the document. Each step carries the
 * attempt number and stops when current() rejects it, so late answers from an earlier run have no
 * effect. Exits of the current run go through finish, which reports to the caller once.
 */
#include "desktop/dialogs/first_launch/connect_account_sync.h"

#include "desktop/dialogs/first_launch/first_launch_rules.h"

#include "common/document/tvk_document.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/services/tarvek/tarvek_service.h"
#include "platform/foundation/dispatch_queue.h"
#include "platform/store/managed_object_context.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

namespace {

// The service's errors as text for the log; they never hold what the user typed.
QString errorsText(const QJsonValue& errors, const platform::Error& error) {
    // A set error takes precedence over the JSON value. Objects and arrays become compact JSON on
    // one line; a plain string or number is converted directly.
    if (!error.isNull()) return error.debugString();
    if (errors.isObject()) return QString::fromUtf8(QJsonDocument(errors.toObject()).toJson(QJsonDocument::Compact));
    if (errors.isArray()) return QString::fromUtf8(QJsonDocument(errors.toArray()).toJson(QJsonDocument::Compact));
    return errors.toVariant().toString();
}

}  // namespace

ConnectAccountSync::ConnectAccountSync(Inputs inputs, QObject* parent) : QObject(parent), m_inputs(std::move(inputs)) {}

void ConnectAccountSync::start(Done done) {
    // Raising the number first makes answers still on their way to an earlier run outdated. That
    // run's callback is replaced below without being called.
    const quint64 attempt = ++m_attempt;
    m_running = true;
    m_done = std::move(done);
    m_remote.clear();
    m_pending.clear();
    m_taken.clear();
    const ManagedObjectContextPtr root = m_inputs.document ? m_inputs.document->managedObjectContext() : nullptr;
    if (!root) {
        // Even this immediate failure is reported through the main queue, so the callback does not
        // run inside start, before the caller has got control back.
        platform::DispatchQueue::main().async([self = QPointer<ConnectAccountSync>(this), attempt] {
            if (self) self->finish(attempt, false);
        });
        return;
    }
    QPointer<ConnectAccountSync> self(this);
    root->perform([root, self, attempt] {
        // The accounts are read on the root context and copied into plain maps, so what travels to
        // the main queue holds no model objects. An empty user name is left out of its map, while
        // a password is left out only when it is null.
        QVariantList local;
        if (const auto owner = TVKTarvekAccount::sharedAccountForContext(root)) {
            for (const auto& account : owner->connectAccounts()) {
                QVariantMap entry{{QStringLiteral("name"), account->name()}, {QStringLiteral("uuid"), account->uuid()}};
                if (!account->userName().isEmpty()) entry.insert(QStringLiteral("username"), account->userName());
                const QString password = account->password();
                if (!password.isNull()) entry.insert(QStringLiteral("password"), password);
                local.append(entry);
            }
        }
        platform::DispatchQueue::main().async([self, attempt, local] {
            if (self) self->loadRemote(attempt, local);
        });
    });
}

void ConnectAccountSync::loadRemote(quint64 attempt, const QVariantList& local) {
    if (!current(attempt)) return;
    const auto account = m_inputs.context ? TVKTarvekAccount::sharedAccountForContext(m_inputs.context) : nullptr;
    if (!m_inputs.service || !account) {
        qWarning("The store accounts cannot be synced without a signed-in service account");
        finish(attempt, false);
        return;
    }
    QPointer<ConnectAccountSync> self(this);
    m_inputs.service->loadConnectAccounts(
        account, [self, attempt, local](bool success, const QJsonValue& result, const platform::Error& error) {
            if (!self || !self->current(attempt)) return;
            if (!success) {
                qWarning("Error loading the connect accounts of the service: %s", qPrintable(errorsText(result, error)));
                self->finish(attempt, false);
                return;
            }
            // These conversions do not fail: a result without the key, or of another type, gives
            // an empty list.
            self->m_remote = result.toObject().value(QStringLiteral("connect_accounts")).toArray().toVariantList();
            self->m_pending = first_launch::newEntries(local, self->m_remote);
            self->takeTurn(attempt, 0);
        });
}

// Takes entries in order from the index. Example with three entries where the second lacks
// credentials: the first is taken at once, the second is asked for and the method returns; its
// answer queues a call with index 2, which takes the third and uploads.
void ConnectAccountSync::takeTurn(quint64 attempt, int index) {
    if (!current(attempt)) return;
    for (; index < m_pending.size(); ++index) {
        const QVariantMap entry = m_pending.at(index).toMap();
        if (!first_launch::needsCredentials(entry)) {
            m_taken.append(entry);
            continue;
        }
        if (!m_inputs.ask) {
            // With no way to ask, the entry is handled as if the user had declined. It still joins
            // the list, in the form answeredEntry gives it.
            m_taken.append(first_launch::answeredEntry(entry, false, QString(), QString()));
            continue;
        }
        // The flag is shared by all copies of the callback, so a second answer from the same sheet
        // is ignored; otherwise the entry would be taken twice and two chains of turns would run.
        auto answered = std::make_shared<bool>(false);
        QPointer<ConnectAccountSync> self(this);
        m_inputs.ask(entry,
                     [self, attempt, index, entry, answered](bool confirmed, const QString& userName, const QString& password) {
                         if (*answered) return;
                         *answered = true;
                         if (!self || !self->current(attempt)) return;
                         self->m_taken.append(first_launch::answeredEntry(entry, confirmed, userName, password));
                         // The next sheet opens once this one has fully ended.
                         platform::DispatchQueue::main().async([self, attempt, index] {
                             if (self) self->takeTurn(attempt, index + 1);
                         });
                     });
        return;
    }
    upload(attempt);
}

void ConnectAccountSync::upload(quint64 attempt) {
    // Nothing new to send still leads to a merge, because the accounts loaded from the service
    // have to reach the document.
    if (m_taken.isEmpty()) {
        merge(attempt, {});
        return;
    }
    // Looked up again, as the user may have spent any amount of time in the sheets since
    // loadRemote. The service pointer was tested there, and upload is reached through that step.
    const auto account = m_inputs.context ? TVKTarvekAccount::sharedAccountForContext(m_inputs.context) : nullptr;
    if (!account) {
        finish(attempt, false);
        return;
    }
    m_uploaded = m_taken;
    QPointer<ConnectAccountSync> self(this);
    m_inputs.service->createConnectAccounts(
        m_taken, account, [self, attempt](bool success, const QJsonValue& result, const platform::Error& error) {
            if (!self || !self->current(attempt)) return;
            if (!success) {
                qWarning("Error syncing local accounts to server: %s", qPrintable(errorsText(result, error)));
                self->finish(attempt, false);
                return;
            }
            self->merge(attempt, result.toObject().toVariantMap());
        });
}

void ConnectAccountSync::merge(quint64 attempt, const QVariantMap& answer) {
    QPointer<ConnectAccountSync> self(this);
    // The completion brings no result of its own, so success here means that the service calls
    // succeeded and the merge has ended.
    m_inputs.document->createOrUpdateLocalAccountsFromRemoteData(m_remote, answer, [self, attempt] {
        if (self) self->finish(attempt, true);
    });
}

void ConnectAccountSync::finish(quint64 attempt, bool ok) {
    if (!current(attempt)) return;
    m_running = false;
    // The callback is moved out and the running flag cleared before the call, so it may start a
    // new run from inside without its new callback being overwritten. A repeated finish finds no
    // callback left.
    const Done done = std::exchange(m_done, nullptr);
    if (done) done(ok);
}
