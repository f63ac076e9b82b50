#pragma once
// JSON text from outside the process read with a bound on its nesting. Parsing itself does
// not recurse, but dumping, copying and comparing a value recurse once per level: a reply of
// a few hundred kilobytes of "[" would take the stack of the thread that walks it. Header
// only, for the users of nlohmann/json. Any thread.
#include <nlohmann/json.hpp>

namespace HLXBoundedJson {

// Far deeper than any answer of the backend nests (five levels at most).
inline constexpr int kMaxDepth = 64;

// The value of the text; a discarded value (is_discarded) when the text is no JSON or nests
// deeper than maxDepth.
template <typename Iterator>
nlohmann::json parse(Iterator begin, Iterator end, int maxDepth = kMaxDepth) {
    bool tooDeep = false;
    nlohmann::json value = nlohmann::json::parse(
        begin, end,
        [&tooDeep, maxDepth](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
            if (depth > maxDepth) tooDeep = true;
            // Nothing more is kept once the bound is passed.
            return !tooDeep;
        },
        false);
    if (tooDeep) return nlohmann::json(nlohmann::json::value_t::discarded);
    return value;
}

}  // namespace HLXBoundedJson
