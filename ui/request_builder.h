// The window's side of the request. The rules that turn the controls' texts into a
// SearchConfig live in request/ (shared with the CLI); what stays here is display formatting.
#pragma once

#include <string>

#include "request/form_request.h"

namespace qm {

using request::build_request;
using request::FormState;

// The window size text: whole bytes as "<n> B", larger sizes with two decimals in KB..TB, PB
// beyond.
std::string format_bytes(double bytes);

}  // namespace qm
