// Saving a full history: 500 entries encoded and written atomically, as every change does.
#include "log/DictationLogFormat.h"
#include "log/DictationLogStore.h"
#include "platform/MainQueue.h"
#include "platform/linux/session/QtMainQueue.h"

#include "BenchmarkMain.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

namespace {

// Fills the history to its limit with entries of one to four sentences: i = 0 gives one, i = 3
// gives four and i = 4 one again. The times have fractions and lie 37.25 apart, so the numbers to
// encode differ.
QList<DictationLogEntry> fullHistory()
{
    QList<DictationLogEntry> entries;
    const QString sentence =
        QStringLiteral("This is a dictated sentence of ordinary length, with a comma and a question? ");
    for (int i = 0; i < DictationLogStore::maximumEntries; ++i)
        entries.append({QUuid::createUuid(), 787654321.123456 + i * 37.25, sentence.repeated(1 + i % 4).trimmed()});
    return entries;
}

void BM_EncodeHistory(benchmark::State& state)
{
    const auto entries = fullHistory();
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray encoded = DictationLogFormat::encode(entries);
        bytes = encoded.size();
        benchmark::DoNotOptimize(encoded.constData());
    }
    state.counters["file_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeHistory)->Unit(benchmark::kMicrosecond);

// QSaveFile writes to a temporary file, and commit renames it over the old one, so a reader finds
// either the old history or the complete new one. Encoding is part of the time here.
void BM_EncodeAndWriteHistoryAtomically(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/history.json";
    const auto entries = fullHistory();
    for (auto _ : state) {
        QSaveFile file(path);
        file.open(QIODevice::WriteOnly);
        // Set before the contents are written, so the file is limited to its owner before it takes
        // the final name.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(DictationLogFormat::encode(entries));
        benchmark::DoNotOptimize(file.commit());
    }
}
BENCHMARK(BM_EncodeAndWriteHistoryAtomically)->Unit(benchmark::kMicrosecond);

// The store's own path: a change on the main thread, the save on its queue.
void BM_StoreAddAndSave(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/history.json";
    {
        // The inner scope closes the file, which flushes it, before the store is given the path.
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(DictationLogFormat::encode(fullHistory()));
    }
    DictationLogStore store(path);
    for (auto _ : state) {
        store.add(QStringLiteral("One more dictated sentence."));
        // Waiting inside the loop puts the save into the measured time of the add that caused it.
        store.waitUntilSaved();
    }
}
BENCHMARK(BM_StoreAddAndSave)->Unit(benchmark::kMicrosecond);

void BM_DecodeHistory(benchmark::State& state)
{
    // Encoded once outside the loop, so that only decoding is timed.
    const QByteArray encoded = DictationLogFormat::encode(fullHistory());
    for (auto _ : state)
        benchmark::DoNotOptimize(DictationLogFormat::decode(encoded));
}
BENCHMARK(BM_DecodeHistory)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Comes first because it takes `--short` out of the arguments. It also owns the array argv
    // points to afterwards, which the application and the benchmarks go on using.
    static BenchmarkMode mode(argc, argv);
    QCoreApplication app(argc, argv);
    platform::QtMainQueue mainQueue;
    platform::installMainQueue(&mainQueue);
    return runBenchmarks(argc, argv);
}
