#pragma once
// The GUI program's side of the engine: engine messages into the program's log, resource
// requests answered from Qt resources and local files. setupJV3DHostCallbacks runs once on
// the main thread before any engine object exists; the callbacks run on any engine thread.
#include "ostragui/engine/JV3DLog.h"
#include "ostragui/engine/JV3DUri.h"

// demoteEngineErrors: engine levels 1 and 2 are written at 4 (software rendering, where the
// engine's errors are expected).
void setupJV3DHostCallbacks(bool demoteEngineErrors);
void _JV3DLogCallback(JV3DLogLevel level, const char* tag, const char* text);
void _JV3DUriRequestCallback(const jv3d::shared_ptr<jv3d::UriRequest>& request);
