// What the content test of a found file read, for showing its hits after the run: the text of a
// document when documents are searched and the file (or member) is one, else its bytes. The rule
// is the content test's own (reads_as_document), so a preview shows the hits the run found.
// A plain function; any thread.
#pragma once

#include <memory>
#include <string>

#include "engine/archive/member_path.h"
#include "engine/byte_stream.h"
#include "engine/search_config.h"
#include "engine/stats.h"

namespace qm {

struct ShownContent {
    enum class Kind {
        kFileBytes,  // read the file at the found path
        kText,       // `text`: a document's text, UTF-8 whatever the encoding chosen
        kStream,     // `stream`: a member's data
        kFailed,     // `error` says why
    } kind = Kind::kFailed;
    std::string text;
    std::unique_ptr<ByteStream> stream;
    std::string error;
};

// `found_path` as the run reported it; `member`, for an archive member, its place.
ShownContent shown_content(const std::string& found_path, const MemberPath* member, const SearchConfig& config,
                           const StopFlag* stop);

}  // namespace qm
