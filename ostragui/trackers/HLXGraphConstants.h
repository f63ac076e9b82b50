#pragma once
// Values shared by the graph view's files: its log tag, the camera's height limits and the
// default look of a link, and a count's cap. Plain constants; any thread.
#include <algorithm>
#include <cstdint>
#include <limits>

namespace HLXGraph {
constexpr const char* kTag = "HLXTrackersGraphView";
constexpr float kNearestCamera = 30.0f;
constexpr float kFarthestCamera = 500.0f;
constexpr float kOpeningCameraHeight = 70.0f;  // where the fly-in ends over a small graph
constexpr uint32_t kLinkGrey = 0xDEDEDEFF;
constexpr float kLinkWidth = 0.04f;

// A sum of counts as the 32-bit count an entity shows, capped rather than wrapped.
inline uint32_t saturate(uint64_t value) {
    return static_cast<uint32_t>(std::min<uint64_t>(value, std::numeric_limits<uint32_t>::max()));
}
}  // namespace HLXGraph
