#pragma once

#include <QString>

class ProperNounList;

// Gives the names a word list holds only with a capital their capital: "see you on monday in
// paris" -> "see you on Monday in Paris". Only words said all in lower case change, so a
// spelling the recogniser chose stays.
class ProperNouns {
public:
    ProperNouns() = delete;

    static QString apply(const QString& text, const ProperNounList& names);
};
