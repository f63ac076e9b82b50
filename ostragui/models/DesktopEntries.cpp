// Desktop Entry files read by hand: the [Desktop Entry] group's keys, the value escapes and
// the Exec quoting of the Desktop Entry Specification.
#include "ostragui/models/DesktopEntries.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QTextStream>

#include <map>
#include <set>

namespace {

// \s \n \t \r \\ in a value.
QString unescapeValue(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (int i = 0; i < value.size(); ++i) {
        // A lone backslash at the end of the value has nothing to escape and is kept.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        // An unknown escape keeps its backslash, which matters for Exec: its quoting is resolved
        // later by execWords. A file's "\\$" becomes "\$" here and $ there.
        const QChar next = value[++i];
        if (next == 's') out += ' ';
        else if (next == 'n') out += '\n';
        else if (next == 't') out += '\t';
        else if (next == 'r') out += '\r';
        else if (next == '\\') out += '\\';
        else out += QStringLiteral("\\") + next;
    }
    return out;
}

// The keys of the [Desktop Entry] group.
std::map<QString, QString> desktopEntryGroup(const QString& file) {
    std::map<QString, QString> keys;
    QFile in(file);
    // A file that cannot be opened gives no keys, which readDesktopEntry rejects for want of a
    // Type.
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) return keys;
    QTextStream stream(&in);
    stream.setCodec("UTF-8");
    bool inGroup = false;
    while (!stream.atEnd()) {
        const QString line = stream.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        if (line.startsWith('[')) {
            // Any other group header switches reading off, so the Name and Exec of an action group
            // cannot be taken for the entry's own.
            inGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const int equals = line.indexOf('=');
        // Skips lines outside the group, lines without "=" and lines with nothing before it.
        if (!inGroup || equals <= 0) continue;
        const QString key = line.left(equals).trimmed();
        // The first of repeated keys wins. Only the first "=" splits the line: Exec=env A=1 foo
        // keeps "env A=1 foo" as its value. Localized keys are stored with their tag, as in
        // Name[de].
        if (!keys.count(key)) keys.emplace(key, unescapeValue(line.mid(equals + 1).trimmed()));
    }
    return keys;
}

// Tries the full locale, then the language alone, then the plain key: for de_DE that is
// Name[de_DE], Name[de], Name. An empty translation is passed over, and a missing key gives an
// empty string.
QString localized(const std::map<QString, QString>& keys, const QString& key) {
    const QString locale = QLocale::system().name();  // e.g. "de_DE"
    for (const QString& tag : {locale, locale.section('_', 0, 0)}) {
        const auto it = keys.find(key + "[" + tag + "]");
        if (!tag.isEmpty() && it != keys.end() && !it->second.isEmpty()) return it->second;
    }
    const auto it = keys.find(key);
    return it == keys.end() ? QString() : it->second;
}

// Only the exact word "true" counts; a missing key or other spelling is false.
bool isTrue(const std::map<QString, QString>& keys, const QString& key) {
    const auto it = keys.find(key);
    return it != keys.end() && it->second == QLatin1String("true");
}

// The order is the precedence: readDesktopEntries lets the first folder win an id, so the user's
// folder must stay in front. A variable set to nothing is treated like an unset one.
QStringList dataFolders() {
    QStringList folders;
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty()) home = QDir::homePath() + "/.local/share";
    folders << home;
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty()) dirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& dir : dirs.split(':', Qt::SkipEmptyParts)) folders << dir;
    return folders;
}

QString executableAt(const QString& word) {
    if (word.isEmpty()) return QString();
    // A bare word is searched for in PATH. A word with a slash must be an absolute path to an
    // executable file; a relative one is refused, as it would depend on the working directory.
    if (!word.contains('/')) return QStandardPaths::findExecutable(word);
    const QFileInfo info(word);
    return info.isAbsolute() && info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
}

}  // namespace

namespace {

// The words of an Exec value: quoted words keep their blanks, a backslash in quotes takes the
// next character as it is. False for a quote never closed.
bool execWords(const QString& exec, QStringList& words) {
    // For example "/opt/My App/run" %U, quoted as here, gives the two words /opt/My App/run and
    // %U. A quote counts only at the start of a word; inside an unquoted word it is an ordinary
    // character.
    int i = 0;
    while (i < exec.size()) {
        while (i < exec.size() && exec[i] == ' ') ++i;
        if (i == exec.size()) break;
        QString word;
        if (exec[i] == '"') {
            for (++i; i < exec.size() && exec[i] != '"'; ++i) {
                // Steps over the backslash, so an escaped quote is added to the word instead of
                // closing it.
                if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
                word += exec[i];
            }
            if (i == exec.size()) return false;
            ++i;
        } else {
            for (; i < exec.size() && exec[i] != ' '; ++i) word += exec[i];
        }
        words << word;
    }
    return true;
}

// Programs that start another program or run a script: bypassing one would let everything
// it starts past the tunnel, so an entry they stand first in offers no app.
bool isLauncherOrInterpreter(const QString& path) {
    static const QStringList names = {
        "env",   "sh",     "bash",   "dash",   "zsh",     "ksh",   "mksh",    "csh",    "tcsh",   "fish",
        "perl",  "ruby",   "node",   "nodejs", "java",    "lua",   "php",     "tclsh",  "wish",   "gjs",
        "mono",  "dotnet", "sudo",   "pkexec", "su",      "runuser", "nohup", "nice",   "ionice", "setsid",
        "stdbuf", "timeout", "xdg-open", "gtk-launch", "gio", "flatpak", "snap", "busybox", "exec", "systemd-run"};
    // Compares the bare file name, so the folder a program lies in makes no difference.
    const QString name = QFileInfo(path).fileName();
    if (names.contains(name)) return true;
    // python, python3, python3.11, pypy3...
    return name.startsWith(QLatin1String("python")) || name.startsWith(QLatin1String("pypy"));
}

}  // namespace

QString programOfExec(const QString& exec) {
    QStringList words;
    if (!execWords(exec, words) || words.isEmpty()) return QString();
    int at = 0;
    // env [-i] [-u NAME] [NAME=VALUE]... PROGRAM: the program is what runs.
    if (QFileInfo(words[0]).fileName() == QLatin1String("env")) {
        // In env -u LANG A=1 foo %U the loop passes -u with LANG, then A=1, and stops at foo, word
        // 4.
        for (at = 1; at < words.size(); ++at) {
            const QString& word = words[at];
            if (word == QLatin1String("-u") || word == QLatin1String("--unset")) {
                // This option takes the next word as its argument; without the extra step that
                // name would be taken for the program.
                ++at;
            } else if (!(word.startsWith('-') || word.contains('='))) {
                break;
            }
        }
        // Nothing is left to run after env and its settings.
        if (at >= words.size()) return QString();
    }
    const QString found = executableAt(words[at]);
    if (found.isEmpty()) return QString();
    // The program as the bypass names it: links resolved.
    const QString program = QFileInfo(found).canonicalFilePath();
    // Both names are tested: a harmless-looking link may lead to a shell, and a launcher's link
    // may lead to a file with another name.
    if (program.isEmpty() || isLauncherOrInterpreter(found) || isLauncherOrInterpreter(program)) return QString();
    return program;
}

bool isElfExecutable(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile() || !info.isExecutable()) return false;
    QFile file(path);
    // The literal is split because E is a hex digit and would otherwise join the \x7f escape. A
    // file shorter than four bytes reads short and compares unequal.
    return file.open(QIODevice::ReadOnly) && file.read(4) == QByteArray("\x7f" "ELF", 4);
}

bool readDesktopEntry(const QString& file, DesktopEntry& out) {
    const auto keys = desktopEntryGroup(file);
    const auto type = keys.find("Type");
    if (type == keys.end() || type->second != QLatin1String("Application")) return false;
    // The mere presence of X-Flatpak excludes the entry, whatever its value.
    if (isTrue(keys, "Hidden") || isTrue(keys, "NoDisplay") || keys.count("X-Flatpak")) return false;
    const auto tryExec = keys.find("TryExec");
    // TryExec is only a test that the program is installed; the path offered still comes from
    // Exec.
    if (tryExec != keys.end() && executableAt(tryExec->second).isEmpty()) return false;
    const auto exec = keys.find("Exec");
    if (exec == keys.end()) return false;
    DesktopEntry entry;
    entry.file = file;
    entry.name = localized(keys, "Name");
    entry.program = programOfExec(exec->second);
    const auto icon = keys.find("Icon");
    if (icon != keys.end()) entry.icon = icon->second;
    // out is written only after this last check, so on false the caller's entry is untouched.
    if (entry.name.isEmpty() || entry.program.isEmpty()) return false;
    out = entry;
    return true;
}

std::vector<DesktopEntry> readDesktopEntries() {
    std::vector<DesktopEntry> entries;
    // Holds the ids met so far across all folders, which is what lets an earlier folder hide a
    // later one.
    std::set<QString> seen;
    for (const QString& folder : dataFolders()) {
        const QDir applications(folder + "/applications");
        if (!applications.exists()) continue;
        QDirIterator it(applications.path(), {"*.desktop"}, QDir::Files, QDirIterator::Subdirectories);
        QStringList files;
        while (it.hasNext()) files << it.next();
        // The iterator promises no order. Sorting makes the result repeatable, also when two files
        // of one folder share an id, as tools/foo.desktop and tools-foo.desktop do.
        files.sort();
        for (const QString& file : files) {
            const QString id = applications.relativeFilePath(file).replace('/', '-');
            // The id is claimed before the file is read, so an entry that is then rejected, such
            // as a Hidden one, still blocks the same id in later folders.
            if (!seen.insert(id).second) continue;
            DesktopEntry entry;
            if (readDesktopEntry(file, entry)) entries.push_back(entry);
        }
    }
    return entries;
}
