#pragma once
// Values shared by the graph view's files: its log tag, the camera's height limits and the
// default look of a link. Plain constants; any thread.
#include <cstdint>

namespace HLXGraph {
constexpr const char* kTag = "HLXTrackersGraphView";
constexpr float kNearestCamera = 30.0f;
constexpr float kFarthestCamera = 500.0f;
constexpr float kOpeningCameraHeight = 70.0f;  // where the fly-in ends over a small graph
constexpr uint32_t kLinkGrey = 0xDEDEDEFF;
constexpr float kLinkWidth = 0.04f;
}  // namespace HLXGraph
