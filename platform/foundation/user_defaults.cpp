#include "platform/foundation/user_defaults.h"
#include "platform/foundation/user_defaults_settle.h"

#include "platform/foundation/variant_number.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace platform {

namespace {

// The file holds a header and QDataStream's encoding of the whole map, which
// keeps every value's type (Qt's INI format reads numbers back as text).
constexpr quint32 kMagic = 0x54564B44;  // "TVKD"
constexpr quint32 kVersion = 1;

bool readStore(QIODevice& device, QSettings::SettingsMap& map) {
    if (device.atEnd()) return true;  // a new, empty file
    QDataStream in(&device);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0, version = 0;
    in >> magic >> version;
    if (in.status() != QDataStream::Ok || magic != kMagic || version != kVersion) return false;
    in >> map;
    return in.status() == QDataStream::Ok;
}

bool writeStore(QIODevice& device, const QSettings::SettingsMap& map) {
    QDataStream out(&device);
    out.setVersion(QDataStream::Qt_6_0);
    out << kMagic << kVersion << map;
    return out.status() == QDataStream::Ok;
}

QSettings::Format storeFormat() {
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("defaults"), readStore, writeStore, Qt::CaseSensitive);
    return format;
}

// QSettings reads '/' and '\' as group separators and drops empty keys; ours
// are plain texts, so those characters are escaped.
QString encodeKey(const QString& key) {
    if (key.isEmpty()) return QStringLiteral("%");
    QString out;
    out.reserve(key.size());
    for (QChar c : key) {
        if (c == u'%') out += QLatin1String("%25");
        else if (c == u'/') out += QLatin1String("%2F");
        else if (c == u'\\') out += QLatin1String("%5C");
        else out += c;
    }
    return out;
}

QString decodeKey(const QString& stored) {
    if (stored == QLatin1String("%")) return QStringLiteral("");
    QString out;
    out.reserve(stored.size());
    for (qsizetype i = 0; i < stored.size(); ++i) {
        if (stored[i] == u'%' && i + 2 < stored.size()) {
            const QStringView code = QStringView(stored).mid(i + 1, 2);
            if (code == u"25") {
                out += u'%';
                i += 2;
                continue;
            }
            if (code == u"2F") {
                out += u'/';
                i += 2;
                continue;
            }
            if (code == u"5C") {
                out += u'\\';
                i += 2;
                continue;
            }
        }
        out += stored[i];
    }
    return out;
}

// Dates are stored as QDateTime (the stream knows it); everything else as is.
QVariant toStore(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<Date>()) {
        const Date date = value.value<Date>();
        if (date.isNull()) return QVariant();
        return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(date.unixMilliseconds())), Qt::UTC);
    }
    if (value.metaType() == QMetaType::fromType<QVariantList>()) {
        QVariantList list;
        for (const QVariant& item : value.toList()) list.append(toStore(item));
        return list;
    }
    if (value.metaType() == QMetaType::fromType<QVariantMap>()) {
        QVariantMap map;
        const QVariantMap source = value.toMap();
        for (auto it = source.begin(); it != source.end(); ++it) map.insert(it.key(), toStore(it.value()));
        return map;
    }
    return value;
}

QVariant fromStore(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<QDateTime>()) {
        const QDateTime dt = value.toDateTime();
        if (!dt.isValid()) return QVariant();
        return QVariant::fromValue(Date::fromUnixMilliseconds(double(dt.toMSecsSinceEpoch())));
    }
    if (value.metaType() == QMetaType::fromType<QVariantList>()) {
        QVariantList list;
        for (const QVariant& item : value.toList()) list.append(fromStore(item));
        return list;
    }
    if (value.metaType() == QMetaType::fromType<QVariantMap>()) {
        QVariantMap map;
        const QVariantMap source = value.toMap();
        for (auto it = source.begin(); it != source.end(); ++it) map.insert(it.key(), fromStore(it.value()));
        return map;
    }
    return value;
}

// Booleans are read on their own before this; decimals are never stored here.
bool isPlainNumber(const QVariant& v) {
    const NumberKind kind = numberKind(v);
    return kind == NumberKind::Integer || kind == NumberKind::Floating;
}

bool isText(const QVariant& v) { return v.metaType() == QMetaType::fromType<QString>(); }

// What settleEveryUserDefaults runs: set by the first instance, none before.
std::atomic<void (*)()> s_settleEveryInstance{nullptr};

}  // namespace

struct UserDefaults::Impl {
    // A write rewrites and syncs the whole file: changes wait until none came for
    // kSettle, and no change waits longer than kLongest.
    static constexpr auto kSettle = std::chrono::milliseconds(400);
    static constexpr auto kLongest = std::chrono::seconds(3);

    QString path;
    QString absolutePath;  // the same file under another spelling is the same file
    mutable std::mutex mutex;
    QVariantMap registered;
    QVariantMap stored;  // what is visible: the file with the changes not yet written
    // Changes not yet written, in their stored form (invalid: removed).
    QMap<QString, QVariant> pending;
    std::chrono::steady_clock::time_point firstPending, lastChange;
    std::condition_variable wake;
    std::thread writer;  // started at the first change
    bool stopping = false;
    std::mutex writing;  // one write of the file at a time
    NotificationCenter center;

    QVariant visible(const QString& key) const {
        auto it = stored.constFind(key);
        if (it != stored.constEnd()) return *it;
        return registered.value(key);
    }

    void load() {
        QSettings settings(path, storeFormat());
        stored.clear();
        for (const QString& key : settings.allKeys()) stored.insert(decodeKey(key), fromStore(settings.value(key)));
        // Changes still on their way to the file stay visible.
        for (auto it = pending.constBegin(); it != pending.constEnd(); ++it) {
            if (it.value().isValid()) stored.insert(it.key(), fromStore(it.value()));
            else stored.remove(it.key());
        }
    }

    // Writes what is pending through a short-lived QSettings: it merges with what
    // other instances wrote and flushes before it goes. Any thread.
    bool writePending() {
        std::lock_guard serial(writing);
        return writePendingWhileWriting();
    }
    // With `writing` held.
    bool writePendingWhileWriting() {
        QMap<QString, QVariant> changes;
        {
            std::lock_guard lock(mutex);
            changes.swap(pending);
        }
        if (changes.isEmpty()) return true;
        QSettings settings(path, storeFormat());
        for (auto it = changes.constBegin(); it != changes.constEnd(); ++it) {
            if (it.value().isValid()) settings.setValue(encodeKey(it.key()), it.value());
            else settings.remove(encodeKey(it.key()));
        }
        settings.sync();
        std::lock_guard lock(mutex);
        if (settings.status() == QSettings::NoError) return true;
        qWarning("Could not write the preferences file %s", qPrintable(path));
        // Tried again with the next write; a newer change of a key wins.
        for (auto it = changes.constBegin(); it != changes.constEnd(); ++it)
            if (!pending.contains(it.key())) pending.insert(it.key(), it.value());
        return false;
    }

    // The writer's thread: writes once the changes settled.
    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stopping || !pending.isEmpty(); });
            if (stopping) return;
            const auto due = std::min(lastChange + kSettle, firstPending + kLongest);
            if (std::chrono::steady_clock::now() < due) {
                wake.wait_until(lock, due);
                continue;
            }
            lock.unlock();
            writePending();
            lock.lock();
        }
    }

    // Every instance alive: the application's end writes what they hold back.
    // Never taken while `mutex` is held.
    static std::mutex& liveLock() {
        static auto* lock = new std::mutex;  // outlives every instance, statics included
        return *lock;
    }
    static std::set<Impl*>& live() {
        static auto* instances = new std::set<Impl*>;  // outlives every instance
        return *instances;
    }
    static void writeEveryPendingChange() {
        std::lock_guard lock(liveLock());
        for (Impl* impl : live()) impl->writePending();
    }
    // Before this instance reads the file: what the process's other instances over
    // it hold back is written first, so a reader sees every change made before it
    // read, as when each change went to the file at once.
    void writePendingOfOthers() const {
        std::lock_guard lock(liveLock());
        for (Impl* impl : live())
            if (impl != this && impl->absolutePath == absolutePath) impl->writePending();
    }
    void start() {
        std::lock_guard lock(liveLock());
        static const bool routine = [] {
            // Before the application object goes, whatever waits is written.
            qAddPostRoutine(&Impl::writeEveryPendingChange);
            return true;
        }();
        Q_UNUSED(routine);
        s_settleEveryInstance.store(&Impl::writeEveryPendingChange);
        live().insert(this);
    }

    // Called with `mutex` held.
    void noteChange(const QString& key, const QVariant& storable) {
        const auto now = std::chrono::steady_clock::now();
        if (pending.isEmpty()) firstPending = now;
        lastChange = now;
        pending.insert(key, storable);
        if (!writer.joinable()) writer = std::thread([this] { run(); });
        wake.notify_one();
    }

    // Sets (or, with an invalid value, removes) the stored value and tells the
    // observers when the visible value changed.
    void change(const QString& key, const QVariant& value) {
        QVariant after;
        bool changed = false;
        {
            std::lock_guard lock(mutex);
            const QVariant before = visible(key);
            const QVariant storable = toStore(value);
            noteChange(key, storable);
            if (storable.isValid()) stored.insert(key, fromStore(storable));
            else stored.remove(key);
            after = visible(key);
            changed = before != after || before.metaType() != after.metaType();
        }
        if (changed) center.post(key, this, after);
    }

    void stop() {
        {
            std::lock_guard lock(liveLock());
            live().erase(this);
        }
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_one();
        if (writer.joinable()) writer.join();
        writePending();
    }
};

UserDefaults& UserDefaults::standard() {
    static UserDefaults defaults(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
                                 QStringLiteral("/preferences.defaults"));
    return defaults;
}

UserDefaults::UserDefaults(const QString& filePath) : d(std::make_unique<Impl>()) {
    d->path = filePath;
    d->absolutePath = QDir::cleanPath(QFileInfo(filePath).absoluteFilePath());
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    d->writePendingOfOthers();
    d->load();
    d->start();
}

UserDefaults::~UserDefaults() { d->stop(); }

QString UserDefaults::filePath() const { return d->path; }

void UserDefaults::registerDefaults(const QVariantMap& defaults) {
    std::vector<std::pair<QString, QVariant>> changes;
    {
        std::lock_guard lock(d->mutex);
        for (auto it = defaults.begin(); it != defaults.end(); ++it) {
            const QVariant before = d->visible(it.key());
            d->registered.insert(it.key(), it.value());
            const QVariant after = d->visible(it.key());
            if (before != after || before.metaType() != after.metaType()) changes.emplace_back(it.key(), after);
        }
    }
    for (const auto& [key, value] : changes) d->center.post(key, d.get(), value);
}

QVariant UserDefaults::value(const QString& key) const {
    std::lock_guard lock(d->mutex);
    return d->visible(key);
}

void UserDefaults::setValue(const QString& key, const QVariant& value) { d->change(key, value); }

void UserDefaults::remove(const QString& key) { d->change(key, QVariant()); }

bool UserDefaults::synchronize() {
    d->writePendingOfOthers();
    // No write on its way while the file is read.
    std::lock_guard serial(d->writing);
    const bool written = d->writePendingWhileWriting();
    std::lock_guard lock(d->mutex);
    QSettings settings(d->path, storeFormat());
    settings.sync();
    const bool ok = settings.status() == QSettings::NoError;
    d->load();
    return written && ok;
}

bool UserDefaults::boolForKey(const QString& key) const {
    const QVariant v = value(key);
    if (v.metaType() == QMetaType::fromType<bool>()) return v.toBool();
    if (isPlainNumber(v)) return v.toDouble() != 0.0;
    if (isText(v)) {
        const QString text = v.toString().trimmed();
        if (text.compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0 ||
            text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        return text.toDouble() != 0.0;
    }
    return false;
}

qint64 UserDefaults::integerForKey(const QString& key) const {
    const QVariant v = value(key);
    if (v.metaType() == QMetaType::fromType<bool>()) return v.toBool() ? 1 : 0;
    if (v.metaType() == QMetaType::fromType<double>() || v.metaType() == QMetaType::fromType<float>()) {
        const double x = v.toDouble();
        if (!std::isfinite(x)) return 0;
        return qint64(std::trunc(x));
    }
    if (isPlainNumber(v)) return v.toLongLong();
    if (isText(v)) {
        bool ok = false;
        const qint64 n = v.toString().trimmed().toLongLong(&ok);
        if (ok) return n;
        const double x = v.toString().trimmed().toDouble(&ok);
        return ok && std::isfinite(x) ? qint64(std::trunc(x)) : 0;
    }
    return 0;
}

double UserDefaults::doubleForKey(const QString& key) const {
    const QVariant v = value(key);
    if (v.metaType() == QMetaType::fromType<bool>()) return v.toBool() ? 1.0 : 0.0;
    if (isPlainNumber(v)) return v.toDouble();
    if (isText(v)) return v.toString().trimmed().toDouble();
    return 0.0;
}

QString UserDefaults::stringForKey(const QString& key) const {
    const QVariant v = value(key);
    if (isText(v)) return v.toString();
    if (isPlainNumber(v)) return v.toString();
    return QString();
}

QVariantList UserDefaults::listForKey(const QString& key) const {
    const QVariant v = value(key);
    if (v.metaType() == QMetaType::fromType<QVariantList>() || v.metaType() == QMetaType::fromType<QStringList>())
        return v.toList();
    return {};
}

QVariantMap UserDefaults::mapForKey(const QString& key) const {
    const QVariant v = value(key);
    if (v.metaType() == QMetaType::fromType<QVariantMap>()) return v.toMap();
    return {};
}

Date UserDefaults::dateForKey(const QString& key) const {
    const QVariant v = value(key);
    if (v.metaType() == QMetaType::fromType<Date>()) return v.value<Date>();
    if (v.metaType() == QMetaType::fromType<QDateTime>()) return fromStore(v).value<Date>();
    return Date();
}

QByteArray UserDefaults::dataForKey(const QString& key) const {
    const QVariant v = value(key);
    if (v.metaType() == QMetaType::fromType<QByteArray>()) return v.toByteArray();
    return QByteArray();
}

void settleEveryUserDefaults() {
    if (const auto settle = s_settleEveryInstance.load()) settle();
}

void leaveProcess(int status) {
    settleEveryUserDefaults();
    std::fflush(nullptr);
    std::_Exit(status);
}

NotificationCenter::Token UserDefaults::observe(const QString& key, ChangeCallback callback) {
    return d->center.addObserver(key, d.get(),
                                 [callback = std::move(callback)](const Notification& n) { callback(n.name, n.object); });
}

}  // namespace platform
