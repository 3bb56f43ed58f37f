// The window's side of the request. The rules that turn the controls' texts into a
// SearchConfig live in request/ (shared with the CLI); the window names them from here.
#pragma once

#include "request/form_request.h"

namespace qm {

using request::build_request;
using request::FormState;

}  // namespace qm
