/*
 * Puts the catalogue in the service slot on construction and restores the one it displaced on
 * destruction.
 */
#include "doubles/FakeSpeechRecognizerCatalog.h"

FakeSpeechRecognizerCatalog::FakeSpeechRecognizerCatalog()
    : previous_(platform::ServiceSlot<platform::SpeechRecognizerCatalog>::tryGet())
{
    platform::installSpeechRecognizerCatalog(this);
}

FakeSpeechRecognizerCatalog::~FakeSpeechRecognizerCatalog() { platform::installSpeechRecognizerCatalog(previous_); }
