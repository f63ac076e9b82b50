/*
 * Turns a reason, a throw site and a line number into readable text. print writes the fields to a
 * wide stream, wideWhat keeps that output, and what converts the kept wide text to narrow and
 * keeps the result too. Since print is virtual, a derived exception's format reaches both kept
 * texts. Code that changes a field must drop both, as assignment and setReason do, or the old text
 * would still be returned.
 */
#include "jvtl/Exception.h"

#include <sstream>

#include "jvtl/StringConversion.h"
#include "platform/ErrorText.h"

namespace jv {

namespace {

std::shared_ptr<std::u16string> makeText(const char16_t* text) {
    return std::make_shared<std::u16string>(text ? text : u"");
}

const char16_t* textOf(const std::shared_ptr<std::u16string>& text) { return text ? text->c_str() : u""; }

}  // namespace

void writeWide(WideOStream& stream, const std::u16string& text) {
    stream.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void writeWide(WideOStream& stream, const char16_t* text) {
    if (text) writeWide(stream, std::u16string(text));
}

// Widens each char to one unit without decoding. Where char is signed, byte 0xE9 would become
// 0xFFE9, hence ASCII only.
void writeAscii(WideOStream& stream, const std::string& text) {
    writeWide(stream, std::u16string(text.begin(), text.end()));
}

BaseException::BaseException(const char16_t* reason, const char16_t* function, const char16_t* file, int line)
    : reason_(makeText(reason)), function_(makeText(function)), file_(makeText(file)), line_(line) {}

// The kept texts are not copied: a Win32 exception sliced to BaseException prints a different type
// name, so its source's text would be wrong here.
BaseException::BaseException(const BaseException& other)
    : std::exception(other),
      reason_(other.reason_),
      function_(other.function_),
      file_(other.file_),
      line_(other.line_) {}

BaseException& BaseException::operator=(const BaseException& other) {
    if (this != &other) {
        reason_ = other.reason_;
        function_ = other.function_;
        file_ = other.file_;
        line_ = other.line_;
        wideText_.reset();
        narrowText_.reset();
    }
    return *this;
}

BaseException::~BaseException() = default;

const char16_t* BaseException::reason() const { return textOf(reason_); }
const char16_t* BaseException::function() const { return textOf(function_); }
const char16_t* BaseException::file() const { return textOf(file_); }

// Allocates a new string instead of editing the shared one, so copies made earlier keep their
// reason.
void BaseException::setReason(const std::u16string& reason) {
    reason_ = std::make_shared<std::u16string>(reason);
    wideText_.reset();
    narrowText_.reset();
}

WideOStream& BaseException::printFields(WideOStream& stream, const char16_t* type) const {
    writeAscii(stream, "Type: ");
    writeWide(stream, type);
    writeAscii(stream, ", Reason: ");
    writeWide(stream, reason());
    writeAscii(stream, ", Function: ");
    writeWide(stream, function());
    writeAscii(stream, ", File: ");
    writeWide(stream, file());
    writeAscii(stream, ", Line: ");
    writeAscii(stream, std::to_string(line_));
    return stream;
}

WideOStream& BaseException::print(WideOStream& stream) const { return printFields(stream, u"jv::BaseException"); }

const char16_t* BaseException::wideWhat() const {
    if (!wideText_) {
        std::basic_ostringstream<char16_t> stream;
        print(stream);
        wideText_ = std::make_shared<std::u16string>(stream.str());
    }
    // The pointer is good until assignment, setReason or destruction releases the string.
    return wideText_->c_str();
}

const char* BaseException::what() const noexcept {
    if (!narrowText_) {
        // std::exception::what may not throw: a text that cannot be built or converted
        // gives the fallback, and the next call tries again.
        try {
            narrowText_ = std::make_shared<std::string>(str::toMultibyte(wideWhat(), CP_ACP));
        } catch (...) {
            return kFallbackText;
        }
    }
    return narrowText_->c_str();
}

std::u16string Win32ErrorCategory::message(unsigned long code) {
    // Where unsigned long has 64 bits, the cast below would cut 0x100000005 to 5 and fetch the
    // message of an unrelated error.
    if (code > 0xFFFFFFFFul) return std::u16string();  // not a Windows error code
    plat::LPWSTR buffer = nullptr;
    // With ALLOCATE_BUFFER the call stores a new buffer's address through this argument, so the
    // address of the pointer is passed, cast to the declared type.
    const plat::DWORD length = plat::FormatMessageW(
        plat::FORMAT_MESSAGE_FROM_SYSTEM | plat::FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr,
        static_cast<plat::DWORD>(code), plat::LANG_USER_DEFAULT, reinterpret_cast<plat::LPWSTR>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) return std::u16string();
    // Owned by the system allocator until LocalFree, also when the copy throws.
    struct Release {
        plat::LPWSTR text;
        ~Release() { plat::LocalFree(text); }
    } release{buffer};
    return std::u16string(buffer);
}

}  // namespace jv
