#pragma once
// Exceptions of the template library. Everything in jv:: reports failures by throwing one of
// these; callers catch them close to the call. An exception object is used by the one thread
// that caught it (its texts are built lazily, without a lock).
#include <exception>
#include <memory>
#include <ostream>
#include <string>

namespace jv {

using WideOStream = std::basic_ostream<char16_t>;

// A reason with the site that threw it. Copies share the three texts; each copy builds its
// own what()/wideWhat() text on first use.
class BaseException : public std::exception {
public:
    // A null text is taken as empty.
    BaseException(const char16_t* reason, const char16_t* function, const char16_t* file, int line);
    BaseException(const BaseException& other);
    BaseException& operator=(const BaseException& other);
    ~BaseException() override;

    // The text of print() in the narrow form (CP_ACP). Never throws: when the text cannot be
    // built or converted it returns a fixed fallback text.
    const char* what() const noexcept override;
    // The text of print(), built once.
    virtual const char16_t* wideWhat() const;
    // "Type: jv::BaseException, Reason: ..., Function: ..., File: ..., Line: ..."
    virtual WideOStream& print(WideOStream& stream) const;

    const char16_t* reason() const;
    const char16_t* function() const;
    const char16_t* file() const;
    int line() const { return line_; }

    // Returned by what() when the text cannot be made.
    static constexpr const char* kFallbackText = "jv::BaseException: the exception text could not be converted";

protected:
    // Replaces the reason (the error-code exception fills it in from the system).
    void setReason(const std::u16string& reason);
    // Writes the five common fields after "Type: <type>".
    WideOStream& printFields(WideOStream& stream, const char16_t* type) const;

private:
    std::shared_ptr<std::u16string> reason_;
    std::shared_ptr<std::u16string> function_;
    std::shared_ptr<std::u16string> file_;
    int line_;
    mutable std::shared_ptr<std::u16string> wideText_;
    mutable std::shared_ptr<std::string> narrowText_;
};

// Writes text to a wide stream (write(), not <<: there is no ctype facet for char16_t).
void writeWide(WideOStream& stream, const std::u16string& text);
void writeWide(WideOStream& stream, const char16_t* text);
// Writes ASCII text (numbers, labels) to a wide stream.
void writeAscii(WideOStream& stream, const std::string& text);

// Selects Windows error codes (GetLastError, registry results) and their system texts.
struct Win32ErrorCategory {
    static const char16_t* typeName() { return u"Win32Exception"; }
    // The system message for the code, as the system message table gives it (ending in a
    // line break); empty when the system has none.
    static std::u16string message(unsigned long code);
};

// An error code of a category with the site that threw it. With no description, the reason
// is the category's message text for the code.
template <typename Category, typename Code>
class ErrorCodeException : public BaseException {
public:
    ErrorCodeException(const Code& code, const char16_t* description, const char16_t* function,
                       const char16_t* file, int line)
        : BaseException(description, function, file, line), code_(code) {
        if (description == nullptr || *description == u'\0') {
            // A failed lookup leaves the reason empty; it never stops the throw.
            try {
                setReason(Category::message(code_));
            } catch (...) {
            }
        }
    }
    ErrorCodeException(const ErrorCodeException&) = default;
    ErrorCodeException& operator=(const ErrorCodeException&) = default;
    ~ErrorCodeException() override = default;

    const Code& code() const { return code_; }

    // "Type: Win32Exception, Reason: ..., Line: ..., Error Code : <code>"
    WideOStream& print(WideOStream& stream) const override {
        printFields(stream, Category::typeName());
        writeAscii(stream, ", Error Code : ");
        writeAscii(stream, std::to_string(code_));
        return stream;
    }

private:
    Code code_;
};

// The one error-code instance the system throws.
using Win32ErrorCodeException = ErrorCodeException<Win32ErrorCategory, unsigned long>;

}  // namespace jv

// Throw sites name their function explicitly ("jv::str::toMultibyte"): the compiler's
// function-name macros do not give the qualified name alone.
#define JV_WIDE_FILE (u"" __FILE__)
#define JV_THROW_BASE(reason, function) throw ::jv::BaseException((reason), (function), JV_WIDE_FILE, __LINE__)
#define JV_THROW_WIN32(code, function)                                                                   \
    throw ::jv::Win32ErrorCodeException(static_cast<unsigned long>(code), u"", (function), JV_WIDE_FILE, \
                                        __LINE__)
