// The end of a run: the run report posted to the webhook and sent by e-mail, and the end-of-run
// sound. Called by the engine on its run thread after the walk; failures become log lines
// ("Err Webhook: ...", "Err Email: ..."), never exceptions.
#pragma once

#include <string>

#include "engine/run_context.h"

namespace qm::changes {
struct ChangeLists;
}

namespace qm::report {

// The report's header box, dated by the run's clock.
std::string ascii_header(const RunContext& run);
// Delivers the report where the request asks. `tls_ca_file`, when not empty, is trusted
// instead of the system's certificates (for tests). `changes`, for a run of a saved search, adds
// what is new, changed and gone: fields of the webhook's body, a section after the e-mail's
// lines. True when every delivery asked for went through (also when none was asked for).
bool send_notifications(const RunContext& run, double duration, const std::string& tls_ca_file,
                        const changes::ChangeLists* changes = nullptr);
// Plays `sound_file` (empty: notify.wav beside the program) when the request asks for sound.
void play_sound(const RunContext& run, const std::string& sound_file);

}  // namespace qm::report
