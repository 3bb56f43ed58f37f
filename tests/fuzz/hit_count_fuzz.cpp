// Hits counted in the content test's pass against the preview's lister over the same stream:
// the same number of hits on the same lines, whatever the bytes, options and encoding. The first
// input byte picks the options, the second the term's length; the term is taken from the input
// too, so that hits are common.
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "engine/content/hit_list.h"
#include "engine/content/text_codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const unsigned char sel = data[0];
    const std::size_t term_len = 1 + data[1] % 8;
    if (size < 2 + term_len) return 0;
    std::string term(reinterpret_cast<const char*>(data) + 2, term_len);
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 2 + term_len, size - 2 - term_len);

    qm::ContentOptions opt;
    opt.hex = (sel & 1) != 0;
    opt.case_sensitive = (sel & 2) != 0;
    opt.whole_words = (sel & 4) != 0;
    opt.regex = !opt.hex && (sel & 8) != 0;
    static const qm::Encoding kEnc[] = {qm::Encoding::Utf8, qm::Encoding::Utf16, qm::Encoding::Cp1250,
                                        qm::Encoding::Latin1, qm::Encoding::Auto};
    opt.encoding = kEnc[(sel >> 4) % 5];
    if (!opt.hex) term = qm::decode_text(term, qm::Encoding::Latin1, qm::Undecodable::Drop);

    qm::ContentMatcher matcher({term}, opt);
    qm::HitCounter counter(matcher, 1 << 20);
    qm::StopFlag stop;
    qm::MemoryStream stream(bytes);
    if (!matcher.test_stream(stream, stop, nullptr, &counter)) return 0;
    const qm::FileHits hits = counter.finish();

    qm::HitListOptions list;
    list.context_lines = 0;
    list.max_hits = 1 << 20;
    // The preview shows a binary file as hex rows; the counter lists the lines of its text.
    list.binary_as_hex = false;
    qm::MemoryStream again(bytes);
    const qm::HitListing listing = qm::list_hits(again, matcher, list, nullptr);
    if (listing.hits != hits.hits) std::abort();
    if (opt.hex) return 0;
    std::set<std::uint64_t> listed, counted;
    for (const auto& group : listing.groups)
        for (const qm::ShownLine& line : group)
            if (!line.hits.empty()) listed.insert(line.number);
    for (const qm::HitLine& line : hits.lines) counted.insert(line.line);
    if (listed != counted || counted.size() != hits.matching_lines) std::abort();
    return 0;
}
