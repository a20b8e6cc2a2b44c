// The clean-up of one transcript of 2,000 characters, as delivered by a recogniser: lower
// case, no punctuation, the odd doubled word and "a" before a vowel.
#include "input/GrammarCorrector.h"
#include "platform/GrammarChecker.h"
#include "platform/linux/text/EnglishGrammarChecker.h"

#include "BenchmarkMain.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

namespace {

// Repeats the piece until there are at least 2000 characters, then cuts to exactly 2000, even
// inside a word. The benchmarks thus work on equal text.
QString transcript()
{
    const QString piece = QStringLiteral("so i think the the meeting went well and we agreed on a early start "
                                         "next week is it ok for you i will send a email with the details ");
    QString text;
    while (text.size() < 2000)
        text += piece;
    text.truncate(2000);
    return text;
}

void BM_CorrectWithBuiltInChecker(benchmark::State& state)
{
    platform::EnglishGrammarChecker checker([] { return QStringLiteral("en"); });
    platform::installGrammarChecker(&checker);
    const QString text = transcript();
    for (auto _ : state)
        benchmark::DoNotOptimize(GrammarCorrector::correct(text));
    // Uninstalled before the checker goes out of scope, as the installed pointer would otherwise
    // outlive it.
    platform::installGrammarChecker(nullptr);
    // QString holds UTF-16, two bytes a unit, so each iteration counts as 4000 bytes.
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_CorrectWithBuiltInChecker)->Unit(benchmark::kMicrosecond);

// Installs no checker and relies on none being left installed, so the difference from the
// benchmark above is what the checker adds to correct().
void BM_CorrectFixedPassOnly(benchmark::State& state)
{
    const QString text = transcript();
    for (auto _ : state)
        benchmark::DoNotOptimize(GrammarCorrector::correct(text));
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_CorrectFixedPassOnly)->Unit(benchmark::kMicrosecond);

// Calls the checker directly, so nothing needs to be installed and the corrector's own work stays
// out of the time.
void BM_BuiltInCheckerAlone(benchmark::State& state)
{
    platform::EnglishGrammarChecker checker([] { return QStringLiteral("en"); });
    const QString text = transcript();
    for (auto _ : state)
        benchmark::DoNotOptimize(checker.checkGrammar(text));
}
BENCHMARK(BM_BuiltInCheckerAlone)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) { return benchmarkMain<QCoreApplication>(argc, argv); }
