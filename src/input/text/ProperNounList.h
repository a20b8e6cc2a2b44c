#pragma once

#include <QHash>
#include <QString>

#include <memory>

// The words a word list holds only with a capital ("Monday", "Paris", "NASA"), by their lower
// case form, as the system's word list gives them. Loading reads the whole list, so it runs
// once, off the main thread: start it early with preload(); current() never waits for it.
class ProperNounList {
public:
    // The word list Debian's wamerican package installs.
    static QString systemWordListPath();

    // The list of the word list at path: one word a line.
    static ProperNounList fromFile(const QString& path);
    static ProperNounList fromWords(const QStringList& words);

    // Starts loading the system list in the background, once per process.
    static void preload();
    // The system list when it has been loaded; null before then and when the system has none.
    static std::shared_ptr<const ProperNounList> current();

    // The capitalised form of a lower-case word, or an empty string.
    QString capitalized(const QString& lowerCaseWord) const;
    qsizetype size() const { return forms_.size(); }

private:
    QHash<QString, QString> forms_;
};
