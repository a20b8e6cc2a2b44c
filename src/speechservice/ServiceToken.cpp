/*
 * Makes, locates and reads the service's secret; read() hands out only text that isUsable()
 * accepts, a rule that generate()'s output meets.
 */
#include "speechservice/ServiceToken.h"

#include <QFile>
#include <QRandomGenerator>

#include <array>

QByteArray ServiceToken::generate()
{
    std::array<quint32, 8> words;
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    // Eight words of 4 bytes are 32 bytes, and toHex() doubles them to 64 digits.
    return QByteArray(reinterpret_cast<const char*>(words.data()), int(sizeof words)).toHex();
}

bool ServiceToken::isUsable(const QByteArray& token)
{
    if (token.size() < 32 || token.size() > 256)
        return false;
    for (const char c : token) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

QString ServiceToken::path(const QString& serviceFolder)
{
    return serviceFolder + QLatin1Char('/') + QLatin1String(fileName);
}

std::optional<QByteArray> ServiceToken::read(const QString& serviceFolder)
{
    if (serviceFolder.isEmpty())
        return std::nullopt;
    QFile file(path(serviceFolder));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The cap keeps an oversized file from being loaded whole. Trimming comes before the check
    // because isUsable() rejects even a final newline.
    const QByteArray token = file.read(1024).trimmed();
    if (!isUsable(token))
        return std::nullopt;
    return token;
}
