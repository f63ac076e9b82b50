#pragma once
// The product's shortcuts for all users, as desktop entries (the Desktop Entry Specification):
// one on the all-users desktop for the GUI, and a Start-menu folder with the GUI and the
// support tool. Paths use "/"; a name's "\" parts are folder levels. One thread.
#include <optional>
#include <string>

// A shortcut's file name ending.
inline constexpr const char16_t* kShortcutExtension = u".desktop";
// The product icon the programs' shortcuts show, laid beside the programs.
inline constexpr const char16_t* kProductIconName = u"velmora.png";
// The longest path a shortcut operation takes (a Windows path buffer less its terminator).
inline constexpr std::size_t kMaxShortcutPathUnits = 259;

class ShortcutCreator {
public:
    ShortcutCreator() = default;
    virtual ~ShortcutCreator() = default;
    ShortcutCreator(const ShortcutCreator&) = delete;
    ShortcutCreator& operator=(const ShortcutCreator&) = delete;

    // The all-users desktop and Start-menu programs folders; empty (logged) when unknown.
    virtual std::u16string GetDesktopFolderPath();
    virtual std::u16string GetStartMenuFolderPath();
    virtual bool DeleteOldShortcut(const std::u16string& path);
    // Never replaces: an existing destination counts as done.
    virtual bool Rename(const std::u16string& from, const std::u16string& to);
    // Touches the desktop folder, which is what desktops watch to re-read their entries.
    virtual void NotifyDesktopChanged();

    // Removes the old shortcuts, then creates the new ones.
    bool UpdateShortcuts(const std::u16string& applicationName, const std::u16string& modelId,
                         const std::u16string& programPath, const std::u16string& supportToolPath);
    bool CreateShortcuts(const std::u16string& applicationName, const std::u16string& modelId,
                         const std::u16string& programPath, const std::u16string& supportToolPath);
    bool CreateStartMenuFolder(const std::u16string& name);
    // Writes one entry; `noPinOnInstall` marks an entry the desktop should not pin.
    bool Create(const std::u16string& shortcutPath, const std::u16string& target, const std::u16string& iconLocation,
                const std::u16string& workingFolder, const std::u16string& arguments, bool noPinOnInstall,
                const std::u16string& modelId);
    // The shortcuts of the installation recorded in ProductName.
    void RemoveOldShortcuts();
    // Removes the empty parents of a Start-menu folder name, level by level.
    void DeleteParentFolderIfEmpty(const std::u16string& name);

private:
    void DeleteFolder(const std::u16string& path);
};

// A string value of HKLM SOFTWARE\Corvalt\Velmora; empty (logged) when missing.
std::u16string ReadVelmoraRegistryValue(const std::u16string& name);
// The name with ".desktop" appended unless it is longer than the ending and ends with it.
std::u16string AddLnkExtension(const std::u16string& name);
// The name without one trailing "\" or "/".
std::u16string RemoveTrailingBackslash(const std::u16string& name);
// A shortcut folder name as a relative path: "\" levels become "/"; nothing for an empty
// level, "." or "..", or an absolute form ("/x", "\x", "C:x").
std::optional<std::u16string> ShortcutFolderLevels(const std::u16string& name);
// folder, subfolder and name joined with one "/" after each folder part (an empty name leaves
// the trailing "/"); nothing when the subfolder is refused by ShortcutFolderLevels or the
// result is longer than kMaxShortcutPathUnits.
std::optional<std::u16string> MakePath(const std::u16string& folder, const std::u16string& subfolder,
                                       const std::u16string& name);
// The text of a desktop entry; nothing when a value holds a control character.
std::optional<std::string> DesktopEntryText(const std::u16string& name, const std::u16string& target,
                                            const std::u16string& iconLocation, const std::u16string& workingFolder,
                                            const std::u16string& arguments, bool noPinOnInstall,
                                            const std::u16string& modelId);
