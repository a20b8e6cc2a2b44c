#include "audio/SoundCue.h"

#include "settings/AppSettings.h"

namespace SoundCue {

namespace {

SoundCuePlayer& player()
{
    // Created on first use, for the life of the process, on the installed output.
    static const std::shared_ptr<SoundCuePlayer> instance =
        std::make_shared<SoundCuePlayer>(platform::audioOutput(), [] { return AppSettings::soundEnabled(); });
    return *instance;
}

} // namespace

void prepare() { player().prepare(); }
void play(Kind kind, std::function<void()> done) { player().play(kind, std::move(done)); }
void holdOpen() { player().holdOpen(); }
void release() { player().release(); }

} // namespace SoundCue
