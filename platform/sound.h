// The end-of-run sound: hands a WAV file to the system's player and returns at once.
// Callable from any thread; the sound plays on the system's side after the call has returned,
// and nothing of it (a missing player, an unplayable file) is reported back.
#pragma once

#include <string>

namespace qm::platform {

// Starts playing the WAV file at `utf8_path` asynchronously. Does nothing when no file exists
// there. Never blocks on the player and never throws.
void play_sound_async(const std::string& utf8_path);

}  // namespace qm::platform
