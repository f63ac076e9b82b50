#pragma once
// A file or folder path as the service names it: UTF-8 text with "\" as the separator (every
// "/" given to the constructors and cd is turned into "\"). The file operations hand the
// file system the forward-slash form (forwardSlashPath), so a path that came from the
// platform layer ("/var/lib/...") round-trips. Failures are logged with the operation's
// tag and answered with false or an unchanged path; nothing throws.
//
// A plain value: one thread at a time per object.
#include <string>

class HLXFilePath {
public:
    HLXFilePath() = default;
    explicit HLXFilePath(const std::string& utf8Path);
    explicit HLXFilePath(const std::u16string& widePath);
    HLXFilePath(const HLXFilePath& other) = default;
    HLXFilePath& operator=(const HLXFilePath& other) = default;
    virtual ~HLXFilePath();

    const std::string& path() const { return path_; }
    std::u16string pathW() const;
    // Every "\" turned into "/": the form the file system takes.
    std::string forwardSlashPath() const;

    // Appends "\" (unless the path already ends with it) and the part; an empty part changes
    // nothing.
    HLXFilePath& cd(const std::string& part);
    // Goes to the parent folder when that is an existing folder; true when the path changed.
    bool cdUp();
    // The path less its last part, ending in "\"; the file system is not consulted.
    HLXFilePath removeFileName() const;

    bool exists() const;
    // True for a folder and for a link to a folder (a directory link, as Windows has it).
    bool isDirectory() const;
    // True when `other` is this path or lies below it, compared part by part without case:
    // C:\a is a prefix of C:\a and c:\A\b, not of C:\ab.
    bool isPrefixOf(const HLXFilePath& other) const;
    // Creates the folder and its missing parents.
    bool mkpath() const;
    bool deleteFile() const;
    // Copies this file's bytes over `target` (created or truncated).
    bool copyFile(const HLXFilePath& target) const;
    // readable/writable as Windows' read-only attribute: not writable takes every write bit
    // away, writable gives the owner's back. Both false: false, nothing changed.
    bool setPermission(bool readable, bool writable) const;

    static std::string separator() { return "\\"; }

private:
    std::string path_;
};

// Appends "\" to a non-empty text that does not end with it.
std::string ensureTrailingSeparator(const std::string& text);
