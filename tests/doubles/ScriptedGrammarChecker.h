#pragma once

#include "platform/GrammarChecker.h"

#include <mutex>

// A grammar checker that returns scripted details and records the texts it was given.
// Installs itself while it lives.
class ScriptedGrammarChecker : public platform::GrammarChecker {
public:
    ScriptedGrammarChecker();
    ~ScriptedGrammarChecker() override;

    std::vector<platform::GrammarDetail> checkGrammar(const QString& text) const override;

    void setDetails(std::vector<platform::GrammarDetail> details);
    QStringList checkedTexts() const;

    // A detail with a range and suggestions, for brevity in tests.
    static platform::GrammarDetail detail(qsizetype location, qsizetype length, QStringList corrections);

private:
    mutable std::mutex mutex_;
    std::vector<platform::GrammarDetail> details_;
    mutable QStringList checked_;
    platform::GrammarChecker* previous_;
};
