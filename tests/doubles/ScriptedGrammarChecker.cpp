/*
 * Answers any text with the same scripted details and logs the text, both under one mutex so
 * checks may run on another thread. The constructor remembers the checker installed before it and
 * the destructor restores that one.
 */
#include "doubles/ScriptedGrammarChecker.h"

ScriptedGrammarChecker::ScriptedGrammarChecker() : previous_(platform::ServiceSlot<platform::GrammarChecker>::tryGet())
{
    platform::installGrammarChecker(this);
}

ScriptedGrammarChecker::~ScriptedGrammarChecker() { platform::installGrammarChecker(previous_); }

std::vector<platform::GrammarDetail> ScriptedGrammarChecker::checkGrammar(const QString& text) const
{
    std::lock_guard lock(mutex_);
    checked_.append(text);
    // The ranges are not matched against the text; the test must choose ones that fit it.
    return details_;
}

void ScriptedGrammarChecker::setDetails(std::vector<platform::GrammarDetail> details)
{
    std::lock_guard lock(mutex_);
    details_ = std::move(details);
}

QStringList ScriptedGrammarChecker::checkedTexts() const
{
    std::lock_guard lock(mutex_);
    return checked_;
}

platform::GrammarDetail ScriptedGrammarChecker::detail(qsizetype location, qsizetype length, QStringList corrections)
{
    return platform::GrammarDetail{platform::GrammarDetail::Range{location, length}, std::move(corrections)};
}
