#pragma once

#include <QString>

#include <array>
#include <optional>

namespace platform {

// The cepstral mean a decoder measured from the user's microphone, kept across launches so the
// first dictation of the next launch is heard against it rather than against the model's
// value. One line of 13 numbers. Only an exact, finite line is used: anything else is as if no
// mean had been kept (the decoder measures it again).
class PocketSphinxMeanFile {
public:
    static constexpr int length = 13;
    using Mean = std::array<float, length>;

    explicit PocketSphinxMeanFile(QString path) : path_(std::move(path)) {}

    const QString& path() const { return path_; }
    std::optional<Mean> read() const;
    // Replaces the file in one step; false when it cannot be written.
    bool write(const Mean& mean) const;

    static std::optional<Mean> parse(const QByteArray& text);
    static QByteArray format(const Mean& mean);

private:
    QString path_;
};

} // namespace platform
