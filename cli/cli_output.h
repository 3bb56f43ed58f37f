// Prints result messages into `out`, text the caller writes out (see run_cli). Plain form: each match's display path on its own line on `out`, the
// final summary on `err`, status and progress left out; in the NUL form each path ends with a
// NUL byte instead of a line feed. JSON form: every message as one JSON object per line on `out`:
//   {"kind":"found","path":P,"mtime":T} {"kind":"stats","text":S}
//   {"kind":"progress","name":N,"percent":X} {"kind":"finish","summary":S}
//   {"kind":"change","change":"new|changed|gone","path":P} (a saved search's run)
// Bytes of a path that are not valid UTF-8 become U+FFFD in the JSON form.
// A change in the other forms is its mark ("+ " new, "~ " changed, "- " gone) and the path.
// With hits counted, the plain form prints per found file "PATH:N" (kCount: matching lines;
// kCountMatches: hits) or "PATH:LINE:TEXT" per listed line (kLines; a file without listed lines
// as its path alone); the JSON form prints {"kind":"hit","path":P,"line":L,"column":C,"text":T}
// per listed line before the file's found, which then also holds "hits" and "matching_lines".
#pragma once

#include <ostream>
#include <string>

#include "engine/changes/saved_run.h"
#include "engine/result_queue.h"

namespace qm::cli {

enum class OutputForm { kLines, kNulSeparated, kJson };
enum class HitForm { kNone, kCount, kCountMatches, kLines };

void print_message(const ResultMessage& msg, OutputForm form, std::string& out, std::ostream& err,
                   HitForm hits = HitForm::kNone);
void print_change(const changes::Change& change, OutputForm form, std::string& out);

}  // namespace qm::cli
