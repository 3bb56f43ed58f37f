// The prepared content test: terms, encoding and options, built once per run.
#pragma once

namespace qm {

class ContentMatcher {
public:
    ContentMatcher() = default;
};

}  // namespace qm
