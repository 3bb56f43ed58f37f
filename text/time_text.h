// Every date and time text the product prints, side by side, so that each form has one home:
//   list_date_text:    "2024-03-05 14:07"     - the date column of the window's list;
//   date_field_text:   "2024-03-05"           - a date field of the window ("today");
//   copy_folder_stamp: "2024-03-05_14-07-09"  - the name of a run's copy folder;
//   report_title_date: "2024-03-05  14:07:09" - the date in the title of the run's report;
//   email_date:        "Tue, 05 Mar 2024 14:07:09 +0100" - the Date header of the report's mail.
// The calendar fields come from platform::to_local_time; the texts cut to the whole unit shown
// (no rounding). Pure functions; any thread may call them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "text/local_date_time.h"

namespace qm::text {

// Empty when there is no local time (the moment could not be converted).
std::string list_date_text(const std::optional<LocalDateTime>& when);
std::string copy_folder_stamp(const std::optional<LocalDateTime>& when);

std::string date_field_text(const LocalDateTime& when);
std::string report_title_date(const LocalDateTime& when);

// The form RFC 5322 gives, "Thu, 24 Dec 2026 09:30:00 +0100" (English names, whatever the
// language). `local` is the moment `epoch_seconds` in local time, cut to the second; the zone
// offset is the difference of the two in whole minutes. Without a local time the moment is given
// in UTC with "+0000".
std::string email_date(double epoch_seconds, const std::optional<LocalDateTime>& local);

// The date a date field holds, "YYYY-MM-DD" (month and day may have one digit), at 00:00:00;
// nullopt for anything else or a day the proleptic Gregorian calendar does not have.
std::optional<LocalDateTime> parse_date_field_text(std::string_view text);

}  // namespace qm::text
