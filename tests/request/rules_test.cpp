// The request rules, tested once for both front ends: each table holds every case the window
// and the CLI rely on. The front ends' own tests only check that they read through these rules.
#include "request/form_request.h"
#include "request/option_table.h"
#include "request/option_text.h"

#include <gtest/gtest.h>

namespace qm::request {
namespace {

using Strings = std::vector<std::string>;

// One table drives three splitters, so their difference shows side by side: cut at its commas and
// trimmed, "  a, ,b  " is "a", "" and "b". Keywords and patterns lose the middle piece, while
// masks hold on to theirs.
TEST(OptionText, SplittingAndTrimming) {
    struct Case {
        const char* name;
        // A plain function pointer lets each row name its own splitter. A splitter added here must
        // take a string_view and return the vector by value, as these three do.
        Strings (*split)(std::string_view);
        std::string text;
        Strings expected;
    };
    // In the pattern rows, what decides is whether a comma lies inside a construct. In
    // "[],]x,[^],]" a "]" that comes first in a class is an ordinary member, so the class runs on
    // to the next "]" and only the comma after x splits. In "a\c,b,c" the escape takes the
    // character after it, the first comma, so the cut comes at the second.
    const Case cases[] = {
        {"masks keep empty pieces", split_masks, "*.txt, ,*.log", {"*.txt", "", "*.log"}},
        {"no mask text is one empty mask", split_masks, "", {""}},
        // A no-break space typed or pasted after a mask is white space, on the command line too.
        {"mask ending in U+00A0", split_masks, "*.txt\u00a0", {"*.txt"}},
        {"keywords drop empty pieces", split_keywords, "  a, ,b  ", {"a", "b"}},
        {"only commas and blanks", split_keywords, " , ,, ", {}},
        {"no-break and ideographic spaces", split_keywords, "\u00a0x\u3000,y", {"x", "y"}},
        // Patterns split only at commas outside every construct.
        {"patterns drop empty pieces", split_patterns, "  a, ,b  ", {"a", "b"}},
        {"a quantifier's comma", split_patterns, "\\b\\d{3,4}-\\d{2}\\b", {"\\b\\d{3,4}-\\d{2}\\b"}},
        {"a class's comma", split_patterns, "[a,b]x, y", {"[a,b]x", "y"}},
        {"a bracket first in a class", split_patterns, "[],]x,[^],]", {"[],]x", "[^],]"}},
        {"a POSIX class inside a class", split_patterns, "[[:alpha:],]+,z", {"[[:alpha:],]+", "z"}},
        {"a group's comma", split_patterns, "(a,b)|c,d", {"(a,b)|c", "d"}},
        {"a comment's comma", split_patterns, "a(?#x,y)b,c", {"a(?#x,y)b", "c"}},
        {"an escaped comma", split_patterns, "a\\,b,c", {"a\\,b", "c"}},
        {"a quoted comma", split_patterns, "\\Qa,b\\E,c", {"\\Qa,b\\E", "c"}},
        {"escaped brackets open nothing", split_patterns, "\\(a,\\[b,\\{c", {"\\(a", "\\[b", "\\{c"}},
        {"a code point escape", split_patterns, "\\x{2C},\\N{U+2C}", {"\\x{2C}", "\\N{U+2C}"}},
        {"a control character escape", split_patterns, "a\\c,b,c", {"a\\c,b", "c"}},
        {"a closing parenthesis too many", split_patterns, "a),b", {"a)", "b"}},
        {"an unclosed group keeps the rest", split_patterns, "(a,b", {"(a,b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.split(c.text), c.expected);
    }
}

// Each text goes through both date readers, the one for a lower bound and the one for an upper
// bound. They must accept and refuse the same texts and differ only in the time of day.
TEST(OptionText, Dates) {
    struct Case {
        const char* text;
        std::optional<LocalDateTime> expected;  // the day at 00:00:00
    };
    // Month and day may have one digit or two, but "001" is too long and a two-digit year is
    // refused. The day is checked against the calendar: 29 February passes in 2024, a leap year,
    // and fails in 2023. Blanks and a tab around the date are dropped, while any other trailing
    // text spoils it.
    const Case cases[] = {
        {"2024-03-05", LocalDateTime{2024, 3, 5}},
        {"2024-3-5", LocalDateTime{2024, 3, 5}},
        {"  2024-12-31\t", LocalDateTime{2024, 12, 31}},
        {"2024-02-29", LocalDateTime{2024, 2, 29}},
        {"2023-02-29", std::nullopt},
        {"2024-02-30", std::nullopt},
        {"2024-13-01", std::nullopt},
        {"2024-01-00", std::nullopt},
        {"0000-01-01", std::nullopt},
        {"24-01-01", std::nullopt},
        {"2024-001-01", std::nullopt},
        {"2024-01-01x", std::nullopt},
        {"2024/03/05", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_date_safe(c.text), c.expected);
        // The upper bound is derived from the same expected day instead of having a column of its
        // own. 2024-02-29 becomes 23:59 with the seconds left at 0, and a refused text stays
        // nullopt for both readers.
        std::optional<LocalDateTime> end_of_day = c.expected;
        if (end_of_day) end_of_day->hour = 23, end_of_day->minute = 59;
        EXPECT_EQ(parse_date_to(c.text), end_of_day);
    }
}

// The operator is part of the text here, unlike in the form, which has separate controls for
// operator and unit. A text without one, such as "1KB", is refused.
TEST(OptionText, SizeBounds) {
    struct Case {
        const char* text;
        std::optional<std::pair<std::string, double>> expected;  // operator and bytes
    };
    using B = std::pair<std::string, double>;
    // Units are powers of 1024 and may be in any case: "> 2 mb" is 2 * 1024 * 1024 = 2097152. A
    // sign is accepted, so a negative bound is read as it stands. An exponent needs its digits,
    // which is why "=1e3" is 1000 and ">1e" is nothing. 1e400 is too large for a double and counts
    // as not finite.
    const Case cases[] = {
        {">1.5KB", B{">", 1536}},
        {"<100", B{"<", 100}},
        {"=0B", B{"=", 0}},
        {"> 2 mb", B{">", 2097152}},
        {"=1e3", B{"=", 1000}},
        {">-1GB", B{">", -1073741824.0}},
        {"abc", std::nullopt},
        {">", std::nullopt},
        {"1KB", std::nullopt},
        {">1TB", std::nullopt},
        {">1.5.2", std::nullopt},
        {">1e", std::nullopt},
        // A number that is not finite is not a number.
        {">inf", std::nullopt},
        {"<nan", std::nullopt},
        {">1e400", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto b = parse_size_bound(c.text);
        // An ASSERT, because the comparison below dereferences c.expected: once both sides agree
        // on having a value, testing b alone is enough.
        ASSERT_EQ(b.has_value(), c.expected.has_value());
        if (b) {
            // The doubles are compared exactly. That works because every expected amount is a
            // whole number that a double holds without rounding, 1.5 * 1024 = 1536 among them.
            EXPECT_EQ(std::make_pair(b->op, b->bytes), *c.expected);
        }
    }
}

// An amount must come to at least one whole byte. "1.9" rounds down to 1 and is accepted, but
// "0.5" rounds down to 0 and is refused just as "0" is.
TEST(OptionText, ByteAmounts) {
    // The unit is a single letter k, M or G, with or without a b after it, or a plain b for bytes.
    // "2 MiB" and "2T" are refused outright instead of being read as 2 bytes. 1e30 is a finite
    // double, yet it lies far above the largest 64-bit value, about 1.8e19, so it has to be caught
    // before the conversion to an integer.
    const std::pair<const char*, std::optional<unsigned long long>> cases[] = {
        {"500M", 500ull << 20},
        {"2G", 2ull << 30},
        {" 2 gb ", 2ull << 30},
        {"1.5k", 1536},
        {"1073741824", 1ull << 30},
        {"10b", 10},
        {"1.9", 1},  // whole bytes, rounded down
        {"0.5", std::nullopt},
        {"0", std::nullopt},
        {"-1G", std::nullopt},
        {"", std::nullopt},
        {"G", std::nullopt},
        {"2T", std::nullopt},
        {"2 MiB", std::nullopt},
        {"inf", std::nullopt},
        {"1e30", std::nullopt},  // beyond 64 bits
        {"big", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_byte_amount(text), expected);
    }
}

// parse_port has no way to report a refusal: the result for "abc" is the same 587 as for a typed
// 587. A caller that must tell the two apart has to check the text itself.
TEST(OptionText, PortFallsBackTo587) {
    // Two kinds of too large are covered. 99999999999 does not fit a 32-bit int at all, while
    // 1234567890 does and is turned down only by the range check. 65535 and 65536 pin the upper
    // edge, 25.0 shows that only whole numbers count.
    const std::pair<const char*, int> cases[] = {
        {"25", 25},
        {" 2525 ", 2525},
        {" +25 ", 25},
        {"465", 465},
        {"65535", 65535},
        {"abc", 587},
        {"", 587},
        {"12x", 587},
        {"25.0", 587},
        {"99999999999", 587},
        // Outside 1..65535 is no port, as text that is not a number.
        {"1234567890", 587},
        {"65536", 587},
        {"0", 587},
        {"-5", 587},
    };
    for (auto [text, port] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_port(text), port);
    }
}

// Any case and blanks around, nothing else: a guess at what "tls" means could send the login
// unencrypted.
TEST(OptionText, SmtpSecurityWords) {
    // The right column is the one spelling handed on, whatever case was typed, so later code can
    // compare the word exactly. Blanks are trimmed at the ends only, the no-break space included;
    // inside the word they make it unknown, as in "SSL / TLS".
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"STARTTLS", "STARTTLS"},
        {"starttls", "STARTTLS"},
        {" StartTls\u00a0", "STARTTLS"},
        {"SSL/TLS", "SSL/TLS"},
        {"ssl/tls", "SSL/TLS"},
        {"None", "None"},
        {"NONE", "None"},
        {"tls", std::nullopt},
        {"ssl", std::nullopt},
        {"start-tls", std::nullopt},
        {"STARTTLS;", std::nullopt},
        {"SSL / TLS", std::nullopt},
        {"plain", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [typed, word] : cases) {
        SCOPED_TRACE(typed);
        EXPECT_EQ(parse_smtp_security(typed), word);
    }
}

// Several typed names lead to one encoding: "cp1250" and "Windows-1250" both come out as CP1250.
// An empty text is refused and does not stand for "auto", which has to be typed.
TEST(OptionText, EncodingNamesAndAliases) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"UTF-8", "UTF-8"},     {"utf8", "UTF-8"},          {"Utf-8", "UTF-8"},           {"utf-16", "UTF-16"},
        {"UTF16", "UTF-16"},    {"cp1250", "CP1250"},       {"Windows-1250", "CP1250"},   {"ascii", "ASCII"},
        {"US-ASCII", "ASCII"},  {"latin1", "ISO-8859-1"},   {"iso-8859-1", "ISO-8859-1"}, {"ISO8859-1", "ISO-8859-1"},
        {" cp1250 ", "CP1250"}, {"nonsense", std::nullopt}, {"", std::nullopt},           {"utf-32", std::nullopt},
        {"auto", "Auto"},       {"AUTO", "Auto"},
    };
    for (const auto& [typed, canonical] : cases) {
        SCOPED_TRACE(typed);
        const std::optional<Encoding> read = parse_encoding(typed);
        // parse_encoding gives an enum value, and encoding_word turns it back into its name, so
        // each row checks both directions. A wrong name in either function fails here.
        EXPECT_EQ(read ? std::optional<std::string>(encoding_word(*read)) : std::nullopt, canonical);
    }
}

TEST(OptionText, AttributeLetters) {
    struct Case {
        const char* text;
        std::optional<std::string> set;  // the letters read, in r h s a order
    };
    // An empty text is a valid answer, the empty set, and differs from a refusal. One unknown
    // character refuses the whole text, and a blank between letters counts as one.
    const Case cases[] = {{"rh", "rh"}, {"ASHR", "rhsa"}, {"", ""}, {"rx", std::nullopt}, {"r h", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto a = parse_attr_letters(c.text);
        ASSERT_EQ(a.has_value(), c.set.has_value());
        if (!a) continue;
        // The letters are rebuilt from the flags, so the order typed is lost: "ASHR" comes back as
        // "rhsa". The first operand must be a std::string, since two char pointers cannot be
        // added.
        std::string got = std::string(a->ro ? "r" : "") + (a->h ? "h" : "") + (a->s ? "s" : "") + (a->a ? "a" : "");
        EXPECT_EQ(got, *c.set);
    }
}

// Fills a form by hand and follows each control into the request. Some fields are cleaned on the
// way and others pass through as typed, and the values here are chosen to tell these apart.
TEST(FormRequest, FieldsFromTheControls) {
    FormState f;
    f.path = " /data ";
    f.masks = "*.txt, ,*.log";
    f.excludes = "";
    f.content = " a, ,b ";
    f.copy_target = " /out";
    f.v_copy = f.v_case = f.v_whole = f.v_archives = f.v_content_regex = f.v_documents = true;
    f.encoding = "CP1250";
    f.v_date = true;
    f.date_from = "2024-1-2";
    f.date_to = "2024-02-30";  // not a date: no upper bound, filter still on
    f.v_em = true;
    f.smtp = "mail.example";
    f.port = " +465 ";
    f.security = "none";
    const SearchConfig c = build_request(f);
    // The blanks around a path survive, because a folder's name may begin or end with one. The
    // masks and keywords below are trimmed.
    EXPECT_EQ(c.search_path, " /data ");
    EXPECT_EQ(c.file_masks, (Strings{"*.txt", "", "*.log"}));
    // An empty exclude box gives one empty mask, not an empty list, by the same splitting rule as
    // for masks.
    EXPECT_EQ(c.exclude_masks, Strings{""});
    EXPECT_EQ(c.content_keywords, (Strings{"a", "b"}));
    EXPECT_EQ(c.target_copy_path, " /out");
    EXPECT_TRUE(c.do_copy && c.opt_case && c.opt_whole && c.search_archives && c.opt_content_regex &&
                c.search_documents);
    // The switches not set above must stay off. This catches a control wired to the wrong field of
    // the request, which the positive check alone would let through.
    EXPECT_TRUE(!c.opt_not && !c.opt_hex && !c.opt_all && !c.regex_enabled && !c.skip_hidden);
    EXPECT_EQ(c.opt_encoding, Encoding::Cp1250);
    EXPECT_TRUE(c.date_enabled);
    EXPECT_EQ(c.date_from, (LocalDateTime{2024, 1, 2, 0, 0, 0, 0}));
    EXPECT_EQ(c.date_to, std::nullopt);
    EXPECT_TRUE(c.email_enabled);
    EXPECT_EQ(c.email_port, 465);
    EXPECT_EQ(c.email_security, "None");
    EXPECT_FALSE(c.size_enabled);
    EXPECT_FALSE(c.use_cache);
    // The limit has a value even while the cache is off: 1 GiB, which is what a form with an
    // untouched limit asks for.
    EXPECT_EQ(c.cache_limit, 1ull << 30);

    f.v_cache = true;
    f.cache_limit = 300ull << 20;
    const SearchConfig cached = build_request(f);
    EXPECT_TRUE(cached.use_cache);
    EXPECT_EQ(cached.cache_limit, 300ull << 20);
    EXPECT_EQ(cached.cache_dir, "");  // the window always uses the per-user folder

    // The checks refuse an unknown name; read anyway, it is UTF-8, as the engine always read one.
    f.encoding = "KOI8-R";
    EXPECT_EQ(build_request(f).opt_encoding, Encoding::Utf8);
    f.encoding = " latin1 ";
    EXPECT_EQ(build_request(f).opt_encoding, Encoding::Latin1);
}

// In expression mode the content box holds patterns, which keep the commas of their constructs;
// keywords and hex bytes are split at every comma.
TEST(FormRequest, ContentBoxByMode) {
    // The same box text is read three ways. Split at both commas, " a{2,3}, b " gives "a{2", "3}"
    // and "b"; read as patterns, the comma inside the braces stays and two pieces remain.
    struct Case {
        const char* name;
        bool regex, hex;
        Strings expected;
    };
    const Case cases[] = {
        {"keywords", false, false, {"a{2", "3}", "b"}},
        {"patterns", true, false, {"a{2,3}", "b"}},
        {"hex bytes", false, true, {"a{2", "3}", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FormState f;
        f.content = " a{2,3}, b ";
        f.v_content_regex = c.regex;
        f.v_hex = c.hex;
        EXPECT_EQ(build_request(f).content_keywords, c.expected);
    }
}

TEST(FormRequest, DateToIsEndOfDayAndOffMeansNoBounds) {
    // The two bounds are read independently: a lower date that cannot be read leaves the upper one
    // in force.
    FormState f;
    f.v_date = true;
    f.date_from = "nonsense";
    f.date_to = "2024-2-9";
    const SearchConfig c = build_request(f);
    EXPECT_EQ(c.date_from, std::nullopt);
    EXPECT_EQ(c.date_to, (LocalDateTime{2024, 2, 9, 23, 59, 0, 0}));
    // The date texts stay in the form, so the empty bounds that follow come from the switch alone.
    f.v_date = false;
    const SearchConfig off = build_request(f);
    EXPECT_TRUE(!off.date_enabled && !off.date_from && !off.date_to);
}

// The number and its unit come from separate controls here. A unit that is not known multiplies by
// one, so 7 with "TB" is 7 bytes, whereas parse_size_bound refuses ">1TB".
TEST(FormRequest, SizeWithTheUnitBox) {
    struct Case {
        const char* name;
        const char* text;
        const char* unit;
        bool enabled;
        double bytes;
    };
    const Case cases[] = {
        {"KB fraction", "1.5", "KB", true, 1536.0},
        {"blanks and sign", " +2 ", "MB", true, 2097152.0},
        {"exponent", "1e3", "B", true, 1000.0},
        {"GB", "1", "GB", true, 1073741824.0},
        {"unknown unit", "7", "TB", true, 7.0},
        {"negative", "-1", "B", true, -1.0},
        {"not a number", "abc", "KB", false, 0.0},
        {"empty", "", "KB", false, 0.0},
        {"two signs", "+-1", "KB", false, 0.0},
        // Not finite: the filter goes off as for text that is not a number.
        {"inf", "inf", "KB", false, 0.0},
        {"nan", "nan", "KB", false, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FormState f;
        f.v_size = true;
        // Deliberately "<", because a filter that goes off reports ">" with 0 bytes. With ">"
        // chosen here, the last check could not tell the form's operator from that one.
        f.size_op = "<";
        f.size_text = c.text;
        f.size_unit = c.unit;
        const SearchConfig r = build_request(f);
        EXPECT_EQ(r.size_enabled, c.enabled);
        EXPECT_EQ(r.size_bytes, c.bytes);
        EXPECT_EQ(r.size_operator, c.enabled ? "<" : ">");
    }
}

TEST(OptionText, WalkTexts) {
    using Roots = std::optional<Strings>;
    // Two or more folders are separated by semicolons and trimmed. One empty piece refuses the
    // whole list, wherever it stands, and a piece of nothing but a no-break space counts as empty.
    const std::pair<std::string, Roots> roots[] = {
        {"/a b ", Strings{"/a b "}},  // one folder is kept as typed
        {"/a ; /b;C:\\x", Strings{"/a", "/b", "C:\\x"}},
        {"/a;;/b", std::nullopt},
        {"/a; \u00a0;/b", std::nullopt},
        {"/a;", std::nullopt},
        {";/a", std::nullopt},
    };
    for (const auto& [text, expected] : roots) {
        SCOPED_TRACE("roots: " + text);
        EXPECT_EQ(split_roots(text), expected);
    }
    struct Depth {
        std::string text;
        bool ok;
        std::optional<int> depth;
    };
    // Only digits with blanks around them make a depth. A sign is refused even as "+1", although a
    // port accepts " +25 ". Empty text is valid and means no limit, which is not the same as depth
    // 0.
    const Depth depths[] = {{"", true, std::nullopt}, {" ", true, std::nullopt}, {"0", true, 0},
                            {" 12 ", true, 12},       {"-1", false, 7},          {"+1", false, 7},
                            {"1.5", false, 7},        {"x", false, 7},           {"99999999999", false, 7}};
    for (const auto& d : depths) {
        SCOPED_TRACE("depth: " + d.text);
        // Starts at 7, a depth no row asks for. A refused text must leave it untouched, and an
        // empty one must clear it to nullopt, so both outcomes can be seen.
        std::optional<int> out = 7;
        EXPECT_EQ(parse_max_depth(d.text, out), d.ok);
        EXPECT_EQ(out, d.depth);
    }
    // A span is a whole count above zero with a required unit: 90 * 60 = 5400, 36 * 3600 = 129600
    // and 7 * 86400 = 604800 seconds. A bare "7" is refused, as no unit is assumed.
    const std::pair<std::string, std::optional<double>> spans[] = {
        {"90m", 5400.0},     {"36H", 129600.0},     {" 7d ", 604800.0},     {"7x", std::nullopt}, {"0d", std::nullopt},
        {"d", std::nullopt}, {"-1h", std::nullopt}, {"1.5h", std::nullopt}, {"7", std::nullopt},  {"", std::nullopt},
    };
    for (const auto& [text, seconds] : spans) {
        SCOPED_TRACE("within: " + text);
        EXPECT_EQ(parse_within(text), seconds);
    }
    const std::pair<std::string, std::optional<FileTimeKind>> kinds[] = {{"modified", FileTimeKind::kModified},
                                                                         {" Created", FileTimeKind::kCreated},
                                                                         {"ACCESSED", FileTimeKind::kAccessed},
                                                                         {"birth", std::nullopt}};
    for (const auto& [text, kind] : kinds) {
        SCOPED_TRACE("time: " + text);
        EXPECT_EQ(parse_time_kind(text), kind);
    }
}

// Follows the order a front end uses: check_form looks at the fields first, then build_request
// reads them.
TEST(FormRequest, WalkFieldsCheckedThenRead) {
    // A fresh window's fields ask for today's walk.
    const FormState fresh;
    EXPECT_TRUE(check_form(fresh).empty());
    const SearchConfig plain = build_request(fresh);
    // The expected values come from a default SearchConfig instead of literals, so a default
    // changed in the form or in the request alone fails here.
    const SearchConfig defaults;
    EXPECT_TRUE(plain.search_roots.empty());
    EXPECT_EQ(plain.max_depth, defaults.max_depth);
    EXPECT_EQ(plain.follow_links, defaults.follow_links);
    EXPECT_EQ(plain.within_seconds, defaults.within_seconds);
    EXPECT_EQ(plain.date_time, defaults.date_time);
    EXPECT_EQ(plain.exclude_dirs, Strings{""});  // an empty mask, which leaves nothing out

    struct Case {
        const char* name;
        // Each row's edit is applied to a new FormState, so the field it touches is the only thing
        // that can be wrong. The lambdas capture nothing, which lets them convert to a plain
        // function pointer.
        void (*edit)(FormState&);
        std::optional<FormField> bad_field;
        const char* message_key;
    };
    const Case cases[] = {
        {"empty root between two ;", [](FormState& f) { f.path = "/a;;/b"; }, FormField::Path, "err_roots"},
        {"negative depth", [](FormState& f) { f.max_depth = "-1"; }, FormField::MaxDepth, "err_max_depth"},
        // The window's box takes the count only: its message does not speak of units.
        {"within count not a number", [](FormState& f) { f.v_within = true, f.within_count = "x"; }, FormField::Within,
         "err_within_count"},
        {"within off: its count is not read", [](FormState& f) { f.within_count = "x"; }, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FormState f;
        c.edit(f);
        const std::vector<FormProblem> problems = check_form(f);
        // With at most one problem, front() below is the whole answer, and a second complaint
        // about the same field would be noticed.
        ASSERT_LE(problems.size(), 1u);
        const std::optional<FormProblem> problem =
            problems.empty() ? std::nullopt : std::optional<FormProblem>(problems.front());
        EXPECT_EQ(problem ? std::optional<FormField>(problem->field) : std::nullopt, c.bad_field);
        EXPECT_EQ(problem ? problem->key : "", c.message_key);
    }

    FormState f;
    f.path = "/a; /b";
    f.exclude_dirs = "node_modules, .git";
    f.max_depth = "3";
    f.v_follow_links = true;
    f.v_within = true;
    f.within_count = "36";
    f.within_unit = "h";
    f.time_kind = "created";
    const SearchConfig c = build_request(f);
    // The typed text is kept whole beside the split list, so search_path is not a usable folder
    // name when several roots are given. search_roots holds the separate ones.
    EXPECT_EQ(c.search_path, "/a; /b");
    EXPECT_EQ(c.search_roots, (Strings{"/a", "/b"}));
    EXPECT_EQ(c.exclude_dirs, (Strings{"node_modules", ".git"}));
    EXPECT_EQ(c.max_depth, 3);
    EXPECT_TRUE(c.follow_links);
    EXPECT_EQ(c.within_seconds, 36 * 3600.0);
    EXPECT_EQ(c.date_time, FileTimeKind::kCreated);
}

}  // namespace
// Content patterns are checked under the request's own options, and only when they are patterns.
TEST(OptionText, ContentPatternProblems) {
    // A row gives the content pieces with the options they are checked under. bad_keyword is the
    // index of the first piece that fails, or nullopt, and offset counts from the start of that
    // piece as typed.
    struct Case {
        const char* name;
        std::vector<std::string> keywords;
        bool regex, hex, whole;
        std::optional<std::size_t> bad_keyword;
        std::size_t offset;
    };
    // Under whole words each offset still fits the typed text: "x[a-" fails at 4, its own length,
    // so nothing added around the pattern is counted. A pattern must also hold up by itself: ")("
    // is refused at 0 even though surrounding parentheses would balance it. "a\Q" compiles alone
    // but fails with whole words on, because an open quote would swallow whatever follows it.
    const std::vector<Case> cases = {
        {"all compile", {"a+b", "[0-9]{2}"}, true, false, false, std::nullopt, 0},
        {"second is unbalanced", {"ok", "(ab"}, true, false, false, 1, 3},
        {"bad quantifier", {"a{2,1}"}, true, false, false, 0, 5},
        {"whole words keep the typed offset", {"x[a-"}, true, false, true, 0, 4},
        {"a stray parenthesis under whole words", {"a)"}, true, false, true, 0, 1},
        {"parentheses balanced only by the word test", {")("}, true, false, true, 0, 0},
        {"quoting the word test away", {"a\\Q"}, true, false, true, 0, 0},
        {"quoting alone is fine", {"a\\Q"}, true, false, false, std::nullopt, 0},
        {"keywords, not patterns", {"(ab"}, false, false, false, std::nullopt, 0},
        {"hex bytes, not patterns", {"(ab"}, true, true, false, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SearchConfig config;
        config.content_keywords = c.keywords;
        config.opt_content_regex = c.regex;
        config.opt_hex = c.hex;
        config.opt_whole = c.whole;
        const auto problem = content_pattern_problem(config);
        ASSERT_EQ(problem.has_value(), c.bad_keyword.has_value());
        if (!problem) continue;
        EXPECT_EQ(problem->keyword, *c.bad_keyword);
        // The pattern reported is the piece as typed, so a message can quote it and point into it
        // with the offset. The index is known to be valid here, since the assertion above matched
        // it with an expected one.
        EXPECT_EQ(problem->pattern, c.keywords[*c.bad_keyword]);
        EXPECT_FALSE(problem->message.empty());
        EXPECT_EQ(problem->offset, c.offset);
    }
}

}  // namespace qm::request
