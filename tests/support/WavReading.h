#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// A PCM WAV file taken apart by hand, so tests check what was written without the writer's
// own library.
struct WavContents {
    int formatTag = 0;
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    std::vector<int16_t> samples; // 16-bit files only
};

// None when the bytes are not a RIFF/WAVE file with a fmt and a data chunk whose sizes fit.
std::optional<WavContents> readWav(const QByteArray& bytes);
std::optional<WavContents> readWavFile(const QString& path);
