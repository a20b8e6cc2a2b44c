/*
 * Answers locale queries from two lists the test sets independently, so a locale can be on-device
 * without being listed as supported. Both start empty: until a setter is called, no locale is
 * reported.
 */
#pragma once

#include "platform/SpeechRecognizerCatalog.h"

#include <QSet>

// A recogniser catalogue with scripted locales. Installs itself while it lives.
class FakeSpeechRecognizerCatalog : public platform::SpeechRecognizerCatalog {
public:
    FakeSpeechRecognizerCatalog();
    ~FakeSpeechRecognizerCatalog() override;

    QStringList supportedLocales() const override { return supported_; }
    bool supportsOnDeviceRecognition(const QString& localeIdentifier) const override
    {
        return onDevice_.contains(localeIdentifier);
    }

    void setSupportedLocales(QStringList locales) { supported_ = std::move(locales); }
    // Matching is exact, so "en-US" here does not answer for "en_US".
    void setOnDeviceLocales(const QStringList& locales) { onDevice_ = QSet<QString>(locales.begin(), locales.end()); }

private:
    QStringList supported_;
    QSet<QString> onDevice_;
    platform::SpeechRecognizerCatalog* previous_;
};
