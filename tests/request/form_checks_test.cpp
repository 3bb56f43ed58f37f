#include "request/option_table.h"

#include <gtest/gtest.h>

#include "i18n/lang_manager.h"
#include "tests/support/form_check_cases.h"

namespace qm::request {
namespace {

// The table the two front ends' tests share, checked at its source.
TEST(FormChecks, SharedTable) {
    for (const test::FormCheckCase& c : test::form_check_cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check_form(c.form), c.problems);
    }
}

// Switched-off filters are not read; their texts may be anything.
TEST(FormChecks, OnlyFiltersThatAreOn) {
    FormState f;
    f.masks = "[abc(";
    f.content = "ZZ";
    f.date_from = "2025-01-02";
    f.date_to = "nonsense";
    f.size_text = "abc";
    EXPECT_TRUE(check_form(f).empty());
}

TEST(FormChecks, MessageInTheCurrentLanguage) {
    const FormProblem p{FormField::Size, Severity::Warning, "warn_size", "abc"};
    LM().set_current_lang("English");
    const std::string english = problem_text(p);
    EXPECT_EQ(english, LM().get("warn_size") + ": abc");
    LM().set_current_lang("Deutsch");
    EXPECT_NE(problem_text(p), english);
    LM().set_current_lang("English");
}

}  // namespace
}  // namespace qm::request
