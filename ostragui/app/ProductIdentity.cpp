#include "ostragui/app/ProductIdentity.h"

#include <cwchar>

namespace {
constexpr int kVersion[4] = {2, 69, 35, 0};
}

std::wstring getServiceDisplayName() { return L"Velmora Service"; }

std::wstring getProductVersionString() {
    wchar_t buffer[128] = {};
    std::swprintf(buffer, 128, L"%d.%d.%d.%d", kVersion[0], kVersion[1], kVersion[2], kVersion[3]);
    return buffer;
}
