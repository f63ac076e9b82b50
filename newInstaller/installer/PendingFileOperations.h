#pragma once
// Drops the operations scheduled for the next reboot that touch a folder (the installation
// just made), so the reboot cannot delete or move its files. One thread.
#include <string>

// `folder` ends with "/". Failures are logged, never reported.
void removePendingFileOperationsInFolder(const std::u16string& folder);
