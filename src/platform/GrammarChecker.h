#pragma once

#include "platform/ServiceSlot.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace platform {

// One finding of the grammar checker: a range in UTF-16 code units and its suggestions,
// best first. Either may be missing.
struct GrammarDetail {
    struct Range {
        qsizetype location = 0;
        qsizetype length = 0;
    };
    std::optional<Range> range;
    std::optional<QStringList> corrections;
};

// The platform's grammar checker, in its own current language.
class GrammarChecker {
public:
    virtual ~GrammarChecker() = default;
    virtual std::vector<GrammarDetail> checkGrammar(const QString& text) const = 0;
};

inline GrammarChecker& grammarChecker() { return ServiceSlot<GrammarChecker>::get(); }
inline void installGrammarChecker(GrammarChecker* checker) { ServiceSlot<GrammarChecker>::set(checker); }

} // namespace platform
