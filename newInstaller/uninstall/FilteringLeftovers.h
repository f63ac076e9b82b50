#pragma once
// What a service that did not end in order leaves of its network protection for its own next
// start: the crash guard's block (still in force), the block record, the bypass routing with
// the reverse-path filters it loosened, the application cgroup moves. With the product going
// there is no next start, so the uninstaller takes them away once the services are stopped.
// After a clean stop there is nothing to take. One thread.

namespace yp {

void removeFilteringLeftovers();

}  // namespace yp
