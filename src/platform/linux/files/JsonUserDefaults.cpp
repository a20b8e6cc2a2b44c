/*
 * Serves the settings from memory and mirrors them to a JSON file through one writer thread. The
 * constructor loads the file before that thread starts, so load() needs no lock. A change is made
 * to the values under the mutex; schedule() then notes the pending work, raises the generation and
 * wakes the writer. The writer copies the whole state, gives up the lock for the disk work and
 * then publishes the generation it has dealt with, which is what flush() waits for. Entries that
 * cannot be decoded travel in an object of their own and join every snapshot written.
 */
#include "platform/linux/files/JsonUserDefaults.h"

#include "platform/FileLocations.h"
#include "platform/FileReplacement.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace platform {

namespace {

// The single member names the type: a qlonglong 3 becomes {"integer": "3"}. A type outside these
// cases gives an empty object, which decodeValue() turns down because it wants exactly one member.
QJsonObject encodeValue(const QVariant& v)
{
    QJsonObject o;
    switch (v.typeId()) {
    case QMetaType::Bool:
        o.insert("bool", v.toBool());
        break;
    case QMetaType::LongLong:
        // Text keeps all 64 bits; a JSON number would go through a double.
        o.insert("integer", QString::number(v.toLongLong()));
        break;
    case QMetaType::Double:
        o.insert("double", v.toDouble());
        break;
    case QMetaType::QString:
        o.insert("string", v.toString());
        break;
    case QMetaType::QDateTime:
        // UTC makes the text independent of the time zone in force when it is read back; the
        // milliseconds would be lost with plain ISODate.
        o.insert("date", v.toDateTime().toUTC().toString(Qt::ISODateWithMs));
        break;
    case QMetaType::QByteArray:
        o.insert("data", QString::fromLatin1(v.toByteArray().toBase64()));
        break;
    default:
        break;
    }
    return o;
}

// A value written by hand without its type: a JSON Boolean, number or string stands for
// itself. A whole number that fits reads as an integer, any other number as a double.
std::optional<QVariant> decodePlainValue(const QJsonValue& json)
{
    if (json.isBool())
        return QVariant(json.toBool());
    if (json.isString())
        return QVariant(json.toString());
    if (json.isDouble()) {
        const double number = json.toDouble();
        const auto whole = UserDefaults::integerFromDouble(number);
        // Comparing back keeps fractions out of the integer branch: 2.5 differs from any whole
        // number made of it and is returned as a double below.
        if (whole && static_cast<double>(*whole) == number)
            return QVariant(*whole);
        return QVariant(number);
    }
    return std::nullopt;
}

// Reverses encodeValue(), and hands anything but an object to decodePlainValue(). No value means
// "not understood", on which load() keeps the raw JSON. The named type must fit the JSON value:
// {"double": "2.5"} holds a string, matches no branch and ends at the last return.
std::optional<QVariant> decodeValue(const QJsonValue& json)
{
    if (!json.isObject())
        return decodePlainValue(json);
    const QJsonObject o = json.toObject();
    if (o.size() != 1)
        return std::nullopt;
    const QString type = o.begin().key();
    const QJsonValue value = o.begin().value();
    if (type == "bool" && value.isBool())
        return QVariant(value.toBool());
    if (type == "integer") {
        bool ok = false;
        const qlonglong n = value.isString() ? value.toString().toLongLong(&ok) : 0;
        if (ok)
            return QVariant(n);
        // A number typed by hand, {"integer": 3}, is accepted beside the text form. Text that is
        // no 64-bit number, such as "abc", fails both tests and is given up.
        if (value.isDouble()) {
            if (const auto whole = UserDefaults::integerFromDouble(value.toDouble()))
                return QVariant(*whole);
        }
        return std::nullopt;
    }
    if (type == "double" && value.isDouble())
        return QVariant(value.toDouble());
    if (type == "string" && value.isString())
        return QVariant(value.toString());
    if (type == "date" && value.isString()) {
        const QDateTime d = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
        if (d.isValid())
            return QVariant(d);
        return std::nullopt;
    }
    if (type == "data" && value.isString()) {
        // Without the abort option, characters outside the alphabet would be skipped and damaged
        // data would pass as a shorter value.
        auto decoded = QByteArray::fromBase64Encoding(value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded)
            return QVariant(*decoded);
    }
    return std::nullopt;
}

} // namespace

JsonUserDefaults::JsonUserDefaults(QString filePath) : filePath_(std::move(filePath))
{
    load();
    writer_ = std::thread([this] { writerLoop(); });
}

// The flag is set under the mutex so that the writer cannot miss the wake between testing its
// condition and going to sleep. The loop ends only when nothing is pending, so a last change is
// still attempted before join() returns.
JsonUserDefaults::~JsonUserDefaults()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    writer_.join();
}

QString JsonUserDefaults::defaultFilePath()
{
    const QString config = userConfigDirectory().value_or(homeDirectory() + "/.config");
    return config + "/vantu dictate/" + domainName() + ".json";
}

void JsonUserDefaults::load()
{
    QFile file(filePath_);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        mustSetAside_ = true;
        return;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    // A top-level array parses without error but holds no keys, so it is treated like a broken
    // file.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        mustSetAside_ = true;
        return;
    }
    const QJsonObject root = doc.object();
    for (auto it = root.begin(); it != root.end(); ++it) {
        // One odd value does not cost the others: it reads as absent, and is written back as
        // it was until the key is set or removed.
        if (auto value = decodeValue(it.value()))
            values_.set(it.key(), *value);
        else
            unreadable_.insert(it.key(), it.value());
    }
}

QVariant JsonUserDefaults::object(const QString& key) const
{
    std::lock_guard lock(mutex_);
    return values_.object(key);
}

// Returns false only for a value that values_ refuses; a value already there counts as success and
// causes no write. An invalid QVariant is how removeObject() asks for removal.
bool JsonUserDefaults::setObject(const QString& key, const QVariant& value)
{
    {
        std::lock_guard lock(mutex_);
        const auto change = values_.set(key, value);
        if (change == UserDefaultsValues::Change::refused)
            return false;
        // A key set or removed no longer keeps the unreadable value it had in the file.
        const bool wasUnreadable = unreadable_.contains(key);
        unreadable_.remove(key);
        // Removing a key whose value in the file was null may change nothing in values_, yet the
        // file still has the entry, so a write is due all the same.
        if (change == UserDefaultsValues::Change::unchanged && !wasUnreadable)
            return true;
    }
    // schedule() locks the same non-recursive mutex, so the block above has to end first.
    schedule(Pending::write);
    return true;
}

void JsonUserDefaults::removeObject(const QString& key) { setObject(key, QVariant()); }

void JsonUserDefaults::removePersistentDomain()
{
    {
        std::lock_guard lock(mutex_);
        values_.clear();
        unreadable_ = QJsonObject();
    }
    schedule(Pending::remove);
}

QStringList JsonUserDefaults::keys() const
{
    std::lock_guard lock(mutex_);
    return values_.keys();
}

void JsonUserDefaults::flush()
{
    std::unique_lock lock(mutex_);
    // The generation is read afresh at each wake, so changes made by other threads during the wait
    // are waited for too.
    idle_.wait(lock, [this] { return written_ == generation_; });
}

QString JsonUserDefaults::setAsidePath() const
{
    std::lock_guard lock(mutex_);
    return setAsidePath_;
}

void JsonUserDefaults::schedule(Pending what)
{
    {
        std::lock_guard lock(mutex_);
        // The later kind may replace the earlier one because a write puts out the entire state:
        // after a remove and then a set, the write alone leaves just the new key.
        pending_ = what;
        ++generation_;
    }
    wake_.notify_all();
}

void JsonUserDefaults::writerLoop()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || pending_ != Pending::none; });
        if (pending_ == Pending::none && stopping_)
            return;
        // Several quick changes become one write of the latest values.
        const Pending what = pending_;
        // Taken under the same lock as the copies, so the number matches them exactly. If
        // generation 5 is being written when a change makes it 6, written_ becomes 5, flush() goes
        // on waiting and the next round writes 6.
        const quint64 generation = generation_;
        const QMap<QString, QVariant> snapshot = values_.all();
        const QJsonObject unreadable = unreadable_;
        pending_ = Pending::none;
        const bool setAside = mustSetAside_;
        mustSetAside_ = false;
        lock.unlock();

        QString asidePath;
        bool keptInPlace = false;
        if (setAside) {
            const auto moved = platform::setAside(
                filePath_, filePath_ + ".unreadable-" + QDateTime::currentDateTimeUtc().toString("yyyyMMdd-HHmmss"));
            asidePath = moved.movedTo.value_or(QString());
            // A file that could not be set aside is never overwritten; the next change tries again.
            keptInPlace = moved.failure.has_value();
        }
        if (!keptInPlace && what == Pending::remove)
            removeFile();
        else if (!keptInPlace)
            writeSnapshot(snapshot, unreadable);

        lock.lock();
        if (keptInPlace)
            mustSetAside_ = true;
        if (!asidePath.isEmpty())
            setAsidePath_ = asidePath;
        // Published after a failed attempt too, so flush() returns once the writer has tried and
        // does not hang on a disk that refuses.
        written_ = std::max(written_, generation);
        idle_.notify_all();
    }
}

void JsonUserDefaults::writeSnapshot(const QMap<QString, QVariant>& values, QJsonObject root)
{
    // `root` arrives with the undecoded entries. No key is in both sets, since load() files each
    // under one and setObject() drops the raw entry, so nothing is overwritten here.
    for (auto it = values.begin(); it != values.end(); ++it)
        root.insert(it.key(), encodeValue(it.value()));
    makePrivateDirectory(QFileInfo(filePath_).absolutePath());
    // A failed write leaves the previous file whole; the values stay in memory and go out with
    // the next change.
    replaceFile(filePath_, QJsonDocument(root).toJson(QJsonDocument::Indented));
}

void JsonUserDefaults::removeFile()
{
    // A settings file linked from elsewhere stays linked: it is emptied, not unlinked.
    if (QFileInfo(filePath_).isSymLink())
        replaceFile(filePath_, QJsonDocument(QJsonObject()).toJson(QJsonDocument::Indented));
    else
        QFile::remove(filePath_);
}

} // namespace platform
