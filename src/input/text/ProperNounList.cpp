/*
 * Builds a lookup from lower-case words to their capitalised spelling and shares one such list,
 * read from the system's word file, across the process. preload() reads the file on a background
 * queue and publishes the finished list under a mutex; current() hands out a shared pointer to it,
 * which keeps the list alive for its holder.
 */
#include "input/text/ProperNounList.h"

#include "platform/BackgroundQueues.h"

#include <QFile>
#include <QSet>

#include <atomic>
#include <mutex>

namespace {

std::mutex listMutex;
std::shared_ptr<const ProperNounList> loadedList;
std::atomic<bool> loadStarted{false};

} // namespace

QString ProperNounList::systemWordListPath() { return QStringLiteral("/usr/share/dict/american-english"); }

ProperNounList ProperNounList::fromWords(const QStringList& words)
{
    // A word counts only when no lower-case spelling of it is listed: "May" and "may" both are,
    // so "may" stays as it is said.
    QSet<QString> lowerCaseWords;
    // A pass of its own, because a capitalised word may be listed before its lower-case twin.
    for (const QString& word : words)
        if (!word.isEmpty() && word[0].isLower())
            lowerCaseWords.insert(word);
    ProperNounList list;
    for (const QString& word : words) {
        // Single letters are left out, so a listed "A" cannot capitalise the article.
        if (word.size() < 2 || !word[0].isUpper())
            continue;
        const QString lower = word.toLower();
        // The first spelling listed wins: after "NASA", a later "Nasa" is skipped.
        if (lowerCaseWords.contains(lower) || list.forms_.contains(lower))
            continue;
        list.forms_.insert(lower, word);
    }
    return list;
}

ProperNounList ProperNounList::fromFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ProperNounList();
    QStringList words;
    while (!file.atEnd()) {
        const QString word = QString::fromUtf8(file.readLine()).trimmed();
        if (!word.isEmpty())
            words.append(word);
    }
    return fromWords(words);
}

void ProperNounList::preload()
{
    // exchange() returns the old value, so one caller alone gets past, even when several arrive
    // together.
    if (loadStarted.exchange(true))
        return;
    platform::runInBackground([] {
        const QString path = systemWordListPath();
        if (!QFile::exists(path))
            return;
        // The file is read before the lock is taken, so current() waits at most for a pointer to
        // be moved.
        auto list = std::make_shared<const ProperNounList>(fromFile(path));
        std::lock_guard lock(listMutex);
        loadedList = std::move(list);
    });
}

std::shared_ptr<const ProperNounList> ProperNounList::current()
{
    std::lock_guard lock(listMutex);
    return loadedList;
}

QString ProperNounList::capitalized(const QString& lowerCaseWord) const { return forms_.value(lowerCaseWord); }
