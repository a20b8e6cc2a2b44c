/*
 * Keeps a mean as one line of text and gives it back whole or not at all.
 */
#include "platform/linux/recognizer/PocketSphinxMeanFile.h"

#include "platform/FileReplacement.h"

#include <QFile>

#include <cmath>

namespace platform {

std::optional<PocketSphinxMeanFile::Mean> PocketSphinxMeanFile::read() const
{
    QFile file(path_);
    // A line of numbers is short; a big file is not ours.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 1024)
        return std::nullopt;
    return parse(file.readAll());
}

// replaceFile hands back something that tests true on failure, hence the negation.
bool PocketSphinxMeanFile::write(const Mean& mean) const { return !replaceFile(path_, format(mean)); }

std::optional<PocketSphinxMeanFile::Mean> PocketSphinxMeanFile::parse(const QByteArray& text)
{
    // simplified() strips the newline that format() adds, so it yields no extra field. Empty text
    // still splits into one empty field and fails the count.
    const QList<QByteArray> fields = text.simplified().split(' ');
    if (fields.size() != length)
        return std::nullopt;
    Mean mean{};
    for (int i = 0; i < length; ++i) {
        bool ok = false;
        const double value = fields[i].toDouble(&ok);
        if (!ok || !std::isfinite(value) || std::abs(value) > 1000.0)
            return std::nullopt;
        mean[static_cast<size_t>(i)] = static_cast<float>(value);
    }
    return mean;
}

QByteArray PocketSphinxMeanFile::format(const Mean& mean)
{
    QByteArray line;
    for (const float value : mean) {
        if (!line.isEmpty())
            line += ' ';
        // Four decimals are kept: 41.00281 is stored as 41.0028.
        line += QByteArray::number(static_cast<double>(value), 'f', 4);
    }
    return line + '\n';
}

} // namespace platform
