#pragma once
// The failure that the layers standing in for Windows Runtime objects throw, carrying the
// HRESULT the object would report. Callers catch it where the original code caught the
// projection's error. Any thread.
#include <stdexcept>
#include <string>

#include "platform/WinTypes.h"

namespace plat {

class HResultError : public std::runtime_error {
public:
    HResultError(HRESULT code, const std::string& what) : std::runtime_error(what), code_(code) {}
    HRESULT code() const noexcept { return code_; }

private:
    HRESULT code_;
};

// Codes of the package, imaging and icon layers that WinTypes.h does not hold.
inline constexpr DWORD ERROR_FILE_TOO_LARGE = 223;
inline constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);

// HRESULTs of the imaging layer.
inline constexpr HRESULT WINCODEC_ERR_COMPONENTNOTFOUND = static_cast<HRESULT>(0x88982F50u);
inline constexpr HRESULT WINCODEC_ERR_BADHEADER = static_cast<HRESULT>(0x88982F61u);
inline constexpr HRESULT WINCODEC_ERR_BADIMAGE = static_cast<HRESULT>(0x88982F60u);
inline constexpr HRESULT WINCODEC_ERR_STREAMREAD = static_cast<HRESULT>(0x88982F72u);

}  // namespace plat
