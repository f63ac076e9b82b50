#pragma once
// The applications a Linux desktop lists: the Desktop Entry files under "applications/" of
// the user's data folder (XDG_DATA_HOME, else ~/.local/share) and then of the system's
// (XDG_DATA_DIRS, else /usr/local/share:/usr/share). An entry's id is its path below
// "applications/" with "/" turned to "-"; the first folder holding an id wins, so a user's
// entry (also a Hidden one) hides the system's. Entries that are not applications, are
// Hidden or NoDisplay, name no program that exists (Exec, and TryExec when given) or were
// exported by Flatpak (those come as store apps) are left out. Any thread.
#include <QString>

#include <vector>

struct DesktopEntry {
    QString file;     // the .desktop file
    QString name;     // Name, in the user's language when the entry has it
    QString program;  // the program Exec starts, as an absolute path
    QString icon;     // Icon: a theme icon name or an image file; may be empty
};

std::vector<DesktopEntry> readDesktopEntries();

// One file; false when it is left out (see above).
bool readDesktopEntry(const QString& file, DesktopEntry& out);

// The program of an Exec value: its first word (quotes and escapes resolved), or after `env`
// the first word that is neither an option nor an assignment; looked up in PATH unless it is
// a path, links resolved (the path the bypass matches). Empty when no such executable exists
// or when it is a launcher or interpreter (a shell, python, env alone, sudo, xdg-open...):
// bypassing one would let every program it starts past the tunnel.
QString programOfExec(const QString& exec);

// Whether the file is an ELF executable (the magic and an execute permission).
bool isElfExecutable(const QString& path);
