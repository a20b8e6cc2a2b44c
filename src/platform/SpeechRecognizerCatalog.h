#pragma once

#include "platform/ServiceSlot.h"

#include <QString>
#include <QStringList>

namespace platform {

// The speech recogniser's locales. A locale is on-device when its model is installed on this
// machine.
class SpeechRecognizerCatalog {
public:
    virtual ~SpeechRecognizerCatalog() = default;
    // Locale identifiers such as "en-US" that the recogniser knows.
    virtual QStringList supportedLocales() const = 0;
    // Whether a recogniser for this locale can be created and runs on the device.
    virtual bool supportsOnDeviceRecognition(const QString& localeIdentifier) const = 0;
};

inline SpeechRecognizerCatalog& speechRecognizerCatalog() { return ServiceSlot<SpeechRecognizerCatalog>::get(); }
inline void installSpeechRecognizerCatalog(SpeechRecognizerCatalog* catalog)
{
    ServiceSlot<SpeechRecognizerCatalog>::set(catalog);
}

} // namespace platform
