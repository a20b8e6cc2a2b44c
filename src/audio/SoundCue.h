#pragma once

#include "audio/SoundCuePlayer.h"

#include <functional>

// The start and stop chimes of a dictation, on the process's audio output. Obeys the sound
// setting: when it is off nothing plays and every completion runs at once. Main thread.
namespace SoundCue {

using Kind = SoundCuePlayer::Kind;

// Sets the output up ahead of the first cue (application start-up).
void prepare();
// Plays the cue; `done` runs once it has finished, or at once when nothing can be played.
void play(Kind kind, std::function<void()> done = {});
// Keeps the output running (play() does this itself).
void holdOpen();
// Shuts the output down 1.2 s from now unless held open again before.
void release();

} // namespace SoundCue
