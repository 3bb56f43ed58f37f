// Checks of a request's texts before a run, shared by the window and the CLI. The run itself
// still reads the texts by the rules of option_text.h; these checks only tell the user where
// that reading drops or ignores something. Three cases refuse the run: hex mode where none of
// the keywords typed is valid would turn a content search into a name-only search listing every
// file; a size below 0 asks for files smaller than nothing; an SMTP security word that is not
// known could send the login unencrypted. Pure functions; any thread may call them.
#pragma once

#include <string>
#include <vector>

#include "request/form_request.h"

namespace qm::request {

enum class FormField { Masks, Content, DateFrom, DateTo, Size, Security };
enum class Severity { Warning, Refusal };

struct FormProblem {
    FormField field;
    Severity severity;
    std::string key;     // string key of the message (i18n tables)
    std::string detail;  // the offending text as typed; empty when the message says it all
    bool operator==(const FormProblem&) const = default;
};

// The problems of the form, in the order of the fields above; empty when it is fine. Only the
// filters that are switched on are checked; the SMTP security word always is.
std::vector<FormProblem> check_form(const FormState& form);

// True when any problem refuses the run.
bool refused(const std::vector<FormProblem>& problems);

// The message in the current language: the key's text, then ": " and the detail if any.
std::string problem_text(const FormProblem& problem);

}  // namespace qm::request
