#pragma once
// The content check of collect-by-text: a file passes when one of its text lines holds the
// search text exactly (case counts). Files above 10 MiB never pass.
#include <cstdint>
#include <string>

namespace jvdiag {

class TextFileContentMatcher {
public:
    static constexpr uint64_t kMaxFileBytes = 10485760;

    explicit TextFileContentMatcher(std::u16string text) : text_(std::move(text)) {}
    virtual ~TextFileContentMatcher() = default;
    virtual bool Match(const std::u16string& path);

private:
    const std::u16string text_;
};

}  // namespace jvdiag
