#pragma once
// The Windows utility library's registry class: a root key, extra access flags and the code
// of the last failure, with one-shot operations that open a subkey below the root, do one
// thing and close it again. Nothing here throws or logs: every operation answers false (or
// 0) and reports a library code (Win32Registry::ErrorCode) through its optional out-parameter
// and through lastError().
//
// Every key and value operation exists for narrow UTF-8 names (std::string) and wide UTF-16
// names (std::u16string); the narrow form converts and calls the wide form.
//
// Multi-strings have rules of their own, on purpose different from the template library's
// registry: an empty list is written as two NULs (4 bytes), a list holding an empty string
// is refused (ErrorCode::InvalidArgument), and a read stops at the first empty string.
//
// One thread at a time per object (the last error is unguarded); separate objects may be
// used concurrently.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/WinTypes.h"

class Win32Registry {
public:
    enum ErrorCode : int {
        Success = 0,
        NotFound = 1,         // ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND
        WrongType = 2,        // the value has another registry type than the operation reads
        Failure = 3,          // any other Windows error
        AccessDenied = 5,     // ERROR_ACCESS_DENIED
        InvalidArgument = 6,  // ERROR_INVALID_PARAMETER, or refused before any Windows call
    };

    Win32Registry() = default;
    virtual ~Win32Registry();

    // The value's registry type, 0 when it cannot be read (also for REG_NONE).
    virtual plat::DWORD valueExists(const std::string& subKey, const std::string& name, int* error = nullptr);
    virtual plat::DWORD valueExists(const std::u16string& subKey, const std::u16string& name, int* error = nullptr);

    // REG_SZ or REG_EXPAND_SZ (not expanded); one trailing NUL is dropped. Empty after a
    // failed read; a key that cannot be opened leaves a wide text unchanged.
    virtual bool getString(const std::string& subKey, const std::string& name, std::string& value,
                           int* error = nullptr);
    virtual bool getString(const std::u16string& subKey, const std::u16string& name, std::string& value,
                           int* error = nullptr);
    virtual bool getString(const std::string& subKey, const std::string& name, std::u16string& value,
                           int* error = nullptr);
    virtual bool getString(const std::u16string& subKey, const std::u16string& name, std::u16string& value,
                           int* error = nullptr);

    // REG_SZ with the terminator.
    virtual bool setString(const std::string& subKey, const std::string& name, const std::string& value,
                           int* error = nullptr);
    virtual bool setString(const std::u16string& subKey, const std::u16string& name, const std::string& value,
                           int* error = nullptr);
    virtual bool setString(const std::string& subKey, const std::string& name, const std::u16string& value,
                           int* error = nullptr);
    virtual bool setString(const std::u16string& subKey, const std::u16string& name, const std::u16string& value,
                           int* error = nullptr);

    virtual bool getDword(const std::string& subKey, const std::string& name, plat::DWORD* value,
                          int* error = nullptr);
    virtual bool getDword(const std::u16string& subKey, const std::u16string& name, plat::DWORD* value,
                          int* error = nullptr);
    virtual bool setDword(const std::string& subKey, const std::string& name, plat::DWORD value,
                          int* error = nullptr);
    virtual bool setDword(const std::u16string& subKey, const std::u16string& name, plat::DWORD value,
                          int* error = nullptr);
    virtual bool getQword(const std::string& subKey, const std::string& name, uint64_t* value,
                          int* error = nullptr);
    virtual bool getQword(const std::u16string& subKey, const std::u16string& name, uint64_t* value,
                          int* error = nullptr);
    virtual bool setQword(const std::string& subKey, const std::string& name, uint64_t value,
                          int* error = nullptr);
    virtual bool setQword(const std::u16string& subKey, const std::u16string& name, uint64_t value,
                          int* error = nullptr);

    // Wide read: a failed read leaves the list untouched, a value without data succeeds and
    // leaves it too; otherwise the list becomes the strings up to the first empty one. The
    // narrow read always replaces the list (empty after a failure).
    virtual bool getMultiString(const std::string& subKey, const std::string& name, std::vector<std::string>& values,
                                int* error = nullptr);
    virtual bool getMultiString(const std::u16string& subKey, const std::u16string& name,
                                std::vector<std::u16string>& values, int* error = nullptr);
    virtual bool setMultiString(const std::string& subKey, const std::string& name,
                                const std::vector<std::string>& values, int* error = nullptr);
    virtual bool setMultiString(const std::u16string& subKey, const std::u16string& name,
                                const std::vector<std::u16string>& values, int* error = nullptr);

    virtual bool getBinary(const std::string& subKey, const std::string& name, std::vector<uint8_t>& value,
                           int* error = nullptr);
    virtual bool getBinary(const std::u16string& subKey, const std::u16string& name, std::vector<uint8_t>& value,
                           int* error = nullptr);
    virtual bool setBinary(const std::string& subKey, const std::string& name, const std::vector<uint8_t>& value,
                           int* error = nullptr);
    virtual bool setBinary(const std::u16string& subKey, const std::u16string& name,
                           const std::vector<uint8_t>& value, int* error = nullptr);

    virtual bool deleteValue(const std::string& subKey, const std::string& name, int* error = nullptr);
    virtual bool deleteValue(const std::u16string& subKey, const std::u16string& name, int* error = nullptr);

    virtual bool keyExists(const std::string& subKey, int* error = nullptr);
    virtual bool keyExists(const std::u16string& subKey, int* error = nullptr);
    // keyExists(parent + "\" + child).
    virtual bool subKeyExists(const std::string& parent, const std::string& child, int* error = nullptr);
    virtual bool subKeyExists(const std::u16string& parent, const std::u16string& child, int* error = nullptr);

    // Creates parent\child (an empty child is refused); options are REG_OPTION_* flags.
    virtual bool createKey(const std::string& parent, const std::string& child, int* error = nullptr);
    virtual bool createKey(const std::u16string& parent, const std::u16string& child, int* error = nullptr);
    virtual bool createKey(const std::string& parent, const std::string& child, plat::DWORD options,
                           int* error = nullptr);
    virtual bool createKey(const std::u16string& parent, const std::u16string& child, plat::DWORD options,
                           int* error = nullptr);

    // Deletes a key without subkeys, named by parent and child or by its full path (split at
    // the last backslash; a path without one is refused).
    virtual bool deleteKey(const std::string& parent, const std::string& child, int* error = nullptr);
    virtual bool deleteKey(const std::u16string& parent, const std::u16string& child, int* error = nullptr);
    virtual bool deleteKey(const std::string& path, int* error = nullptr);
    virtual bool deleteKey(const std::u16string& path, int* error = nullptr);

    // Creates every missing key of a path; a single name counts as an existing top-level key.
    virtual bool createKeyPath(const std::string& path, int* error = nullptr);
    virtual bool createKeyPath(const std::u16string& path, int* error = nullptr);

    // Deletes parent\child with all its subkeys and values.
    virtual bool deleteTree(const std::string& parent, const std::string& child, int* error = nullptr);
    virtual bool deleteTree(const std::u16string& parent, const std::u16string& child, int* error = nullptr);

    // Names of the subkeys (values); the count, 0 on failure (the list is then untouched).
    virtual int getSubKeys(const std::string& subKey, std::vector<std::string>& names, int* error = nullptr);
    virtual int getSubKeys(const std::u16string& subKey, std::vector<std::u16string>& names, int* error = nullptr);
    virtual int getValueNames(const std::string& subKey, std::vector<std::string>& names, int* error = nullptr);
    virtual int getValueNames(const std::u16string& subKey, std::vector<std::u16string>& names,
                              int* error = nullptr);

    // The root below which every path is opened (HKEY_LOCAL_MACHINE at first; never closed).
    virtual void setRootKey(plat::HKEY root);
    // Rights joined to every open and create, in practice 0 or KEY_WOW64_64KEY.
    virtual void setAccessFlags(plat::REGSAM flags);
    virtual int lastError();

    // The raw data of a value of any type, and its type.
    virtual bool getValue(const std::string& subKey, const std::string& name, std::vector<uint8_t>& data,
                          plat::DWORD* type, int* error = nullptr);
    virtual bool getValue(const std::u16string& subKey, const std::u16string& name, std::vector<uint8_t>& data,
                          plat::DWORD* type, int* error = nullptr);

private:
    class OpenKey;

    // Maps a Windows result to the library code, stores it and writes it to `error`.
    bool report(plat::LSTATUS status, int* error);
    bool reportCode(int code, int* error);
    plat::LSTATUS open(const std::u16string& subKey, plat::REGSAM rights, OpenKey& key);
    // Names of the subkeys (or values) of a key; the count, 0 on failure.
    int listNames(const std::u16string& subKey, bool values, std::vector<std::u16string>& names, int* error);
    // The narrow listings' result: the count and the converted names after a success.
    int listNarrow(int count, const std::vector<std::u16string>& list, std::vector<std::string>& names);
    // Type and size of a value, then its data into `data` (resized to the size read).
    plat::LSTATUS readRaw(plat::HKEY key, const std::u16string& name, plat::DWORD* type, std::vector<uint8_t>& data);

    plat::HKEY root_ = plat::HKEY_LOCAL_MACHINE;
    plat::REGSAM accessFlags_ = 0;
    int lastError_ = Success;
};
