/*
 * Turns configuration text into tasks for the TaskManager. ParseText cuts the text into lines,
 * ParseLine has PreProcess replace the %NAME% references, splits the result into words and passes
 * them to Dispatch, which picks a handler by the first word. Handlers either change the variables
 * that later lines see or configure a task and put it into pending_. Tasks wait there, one chain
 * per namespace, so that a following line starting with + can extend them; Flush hands the chains
 * over. A failing step leaves its message in error_, which ParseText logs with the line number.
 */
#include "brx_diagnostics/jvdiag/parser/ConfigParser.h"

#include <cstdarg>
#include <cstdio>

#include "brx_diagnostics/jvdiag/engine/TaskManager.h"
#include "brx_diagnostics/jvdiag/parser/ArgumentSplitter.h"
#include "brx_diagnostics/jvdiag/system/FileHelpers.h"
#include "brx_diagnostics/jvdiag/system/TextHelpers.h"
#include "brx_diagnostics/jvdiag/tasks/RegHelper.h"
#include "brx_diagnostics/jvdiag/tasks/TaskBuiltin.h"
#include "brx_diagnostics/jvdiag/tasks/TaskCollect.h"
#include "brx_diagnostics/jvdiag/tasks/TaskCollectByText.h"
#include "brx_diagnostics/jvdiag/tasks/TaskJarExtract.h"
#include "brx_diagnostics/jvdiag/tasks/TaskList.h"
#include "brx_diagnostics/jvdiag/tasks/TaskRegistry.h"
#include "brx_diagnostics/jvdiag/tasks/TaskRun.h"
#include "common/logging/JvBrxLogger.h"
#include "platform/Registry.h"
#include "platform/Text.h"

namespace jvdiag {

namespace {

constexpr plat::REGSAM kView32 = 0x200;  // KEY_WOW64_32KEY
constexpr plat::REGSAM kView64 = 0x100;  // KEY_WOW64_64KEY

bool isLineEnd(char16_t c) { return c == u'\r' || c == u'\n' || c == u'\0'; }

template <typename T>
std::function<std::shared_ptr<Task>(const std::u16string&)> maker() {
    return [](const std::u16string& ns) { return std::make_shared<T>(ns); };
}

}  // namespace

// The saved copies are taken from the members, not from the moved-from parameters, so variables_
// and namespaces_ must be declared before them in the class. Reset goes back to these copies.
ConfigParser::ConfigParser(TaskManager& manager, VariableMap variables, NamespaceMaps namespaces)
    : manager_(manager),
      variables_(std::move(variables)),
      namespaces_(std::move(namespaces)),
      savedVariables_(variables_),
      savedNamespaces_(namespaces_) {
    // Keywords are registered in lower case because Dispatch lowers the first word before looking
    // it up.
    keywords_[u"reset"] = [this](const auto&, const auto&) { return Reset(); };
    keywords_[u"set"] = [this](const auto& words, const auto& ns) { return ProcessSet(words, ns); };
    addFactory(u"builtin", maker<TaskBuiltin>(), "BUILTIN: Invalid parameters");
    addFactory(u"list", maker<TaskList>(), "LIST: Invalid parameters");
    addFactory(u"registry", [](const std::u16string& ns) { return std::make_shared<TaskRegistry>(0, ns); },
               "REGISTRY: Invalid parameters");
    addFactory(u"registry32", [](const std::u16string& ns) { return std::make_shared<TaskRegistry>(kView32, ns); },
               "REGISTRY: Invalid parameters");
    addFactory(u"registry64", [](const std::u16string& ns) { return std::make_shared<TaskRegistry>(kView64, ns); },
               "REGISTRY: Invalid parameters");
    addFactory(u"run", maker<TaskRun>(), "RUN: Invalid parameters");
    addFactory(u"collect_by_text", maker<TaskCollectByText>(), "EXTRACT BY TEXT: Invalid parameters");
    addFactory(u"jarextract", maker<TaskJarExtract>(), "JAREXTRACT: Invalid parameters");
    // Handles lines whose first word is no keyword, and therefore receives all the words, the
    // first included.
    collect_ = [this](const std::vector<std::u16string>& words, const std::u16string& ns) {
        auto task = std::make_shared<TaskCollect>(ns);
        if (!task->Configure(words)) {
            SetError("EXTRACT: Invalid parameters");
            return false;
        }
        SubmitTask(std::move(task), ns);
        return true;
    };
}

ConfigParser::~ConfigParser() = default;

// The handler keeps the errorText pointer itself, so it must stay valid as long as the parser, as
// a string literal does. Only a task that accepts its arguments is submitted.
void ConfigParser::addFactory(const char16_t* keyword, std::function<std::shared_ptr<Task>(const std::u16string&)> make,
                              const char* errorText) {
    keywords_[keyword] = [this, make = std::move(make), errorText](const std::vector<std::u16string>& arguments,
                                                                  const std::u16string& ns) {
        auto task = make(ns);
        if (!task->Configure(arguments)) {
            SetError("%s", errorText);
            return false;
        }
        SubmitTask(std::move(task), ns);
        return true;
    };
}

// A bad line is logged and parsing goes on; the result only tells whether all the lines succeeded.
bool ConfigParser::ParseText(const char16_t* text, std::size_t length) {
    bool allParsed = true;
    std::size_t lineNumber = 1;
    auto parseOne = [&](std::size_t begin, std::size_t end) {
        if (ParseLine(text + begin, end - begin)) return;
        allParsed = false;
        jvBrxLogPrintUntaggedA(2, "%s (line %zu: '%s')", error_.c_str(), lineNumber,
                               plat::toUtf8(std::u16string_view(text + begin, end - begin)).c_str());
    };
    std::size_t start = 0;
    std::size_t pos = 0;
    while (pos < length) {
        if (!isLineEnd(text[pos])) {
            ++pos;
            continue;
        }
        parseOne(start, pos);
        while (pos < length && isLineEnd(text[pos])) {
            if (text[pos] == u'\n') ++lineNumber;
            ++pos;
        }
        start = pos;
    }
    // Covers a last line without a line end; after a final line end it is empty and ignored.
    parseOne(start, length);
    // Tasks of the last lines are still pending, since otherwise the next ordinary line would have
    // flushed them.
    Flush();
    return allParsed;
}

bool ConfigParser::ParseLine(const char16_t* line, std::size_t length) {
    error_.clear();
    // These lines return before the flush, so a comment or a section line between a task and its +
    // line does not break the chain.
    if (length == 0 || line[0] == u';' || line[0] == u'[') return true;
    std::u16string text(line, length);
    if (text[0] == u'+') {
        text.erase(0, 1);
    } else {
        Flush();
    }
    std::vector<std::pair<std::u16string, std::u16string>> expanded;
    if (!PreProcess(text, expanded)) return false;
    // A failure here stops the remaining expansions, but tasks submitted by earlier ones stay
    // pending.
    for (const auto& [expandedLine, ns] : expanded) {
        std::vector<std::u16string> words;
        if (!splitArguments(expandedLine, words)) {
            SetError("Parse error (mismatched quotes?)");
            return false;
        }
        if (!Dispatch(words, ns)) return false;
    }
    return true;
}

// Expands a line once, or once per namespace if it uses a namespace variable. With DIR set to x in
// namespace A and y in B, "list %DIR%" gives "list x" for A and "list y" for B.
bool ConfigParser::PreProcess(const std::u16string& line,
                              std::vector<std::pair<std::u16string, std::u16string>>& expanded) {
    expanded.clear();
    // Reference spans [open, close] of each pair of percent signs.
    std::vector<std::pair<std::size_t, std::size_t>> references;
    // Percent signs are paired from left to right, and a last one without a partner rejects the
    // line. Two in a row form an empty name, which later yields a literal percent sign.
    for (std::size_t open = line.find(u'%'); open != std::u16string::npos;) {
        const std::size_t close = line.find(u'%', open + 1);
        if (close == std::u16string::npos) {
            SetError("Mismatched %%'s");
            return false;
        }
        references.emplace_back(open, close);
        open = line.find(u'%', close + 1);
    }
    std::vector<std::u16string> names;
    // ProcessSet stores names in upper case as well, which makes references case-insensitive;
    // variables given to the constructor need upper-case keys to be found.
    for (const auto& [open, close] : references) names.push_back(toUpper(line.substr(open + 1, close - open - 1)));

    std::vector<const std::u16string*> passNamespaces;
    for (const auto& entry : namespaces_) passNamespaces.push_back(&entry.first);
    const std::u16string none;
    // Guarantees one pass when there are no namespaces, so that ordinary lines are still expanded.
    if (passNamespaces.empty()) passNamespaces.push_back(&none);

    bool namespaced = false;
    std::vector<std::pair<std::u16string, std::u16string>> result;
    for (std::size_t pass = 0; pass < passNamespaces.size(); ++pass) {
        if (pass > 0 && !namespaced) break;  // an ordinary line is expanded once
        const std::u16string& ns = *passNamespaces[pass];
        const VariableMap* nsMap = nullptr;
        if (!ns.empty()) {
            const auto found = namespaces_.find(ns);
            if (found != namespaces_.end()) nsMap = &found->second;
        }
        std::u16string text;
        std::size_t copied = 0;
        bool skipped = false;
        for (std::size_t i = 0; i < references.size() && !skipped; ++i) {
            const auto& [open, close] = references[i];
            text.append(line, copied, open - copied);
            copied = close + 1;
            const std::u16string& name = names[i];
            const std::u16string* value = nullptr;
            if (name.empty()) {
                text += u'%';
                continue;
            }
            // A global variable hides a namespace variable of the same name and does not make the
            // line namespaced.
            if (const auto found = variables_.find(name); found != variables_.end()) {
                value = &found->second;
            } else if (nsMap && nsMap->count(name)) {
                value = &nsMap->at(name);
                namespaced = true;
            } else if (namespaced) {
                skipped = true;
                break;
            } else {
                SetError("Unknown variable %%%s%%", plat::toUtf8(name).c_str());
                return false;
            }
            // An empty value drops this expansion without an error, so a line may end up with no
            // expansions and still count as parsed.
            if (value->empty()) {
                jvBrxLogPrintA(6, "ConfigParser::PreProcess::<lambda_1>::operator ()", "Skipped '%s' due to empty variable",
                               plat::toUtf8(line).c_str());
                skipped = true;
                break;
            }
            text += *value;
        }
        if (skipped) continue;
        // Adds the text after the last reference, or the whole line when there are none.
        text.append(line, copied, std::u16string::npos);
        result.emplace_back(std::move(text), namespaced ? ns : std::u16string());
    }
    expanded = std::move(result);
    return true;
}

bool ConfigParser::Dispatch(const std::vector<std::u16string>& words, const std::u16string& taskNamespace) {
    if (words.empty()) return true;
    const auto keyword = keywords_.find(toLower(words[0]));
    if (keyword == keywords_.end()) return collect_(words, taskNamespace);
    return keyword->second(std::vector<std::u16string>(words.begin() + 1, words.end()), taskNamespace);
}

// The first task of a namespace becomes the head of its chain, and later ones are handed to it
// through AppendTask until Flush empties the map.
void ConfigParser::SubmitTask(std::shared_ptr<Task> task, const std::u16string& taskNamespace) {
    auto& pending = pending_[taskNamespace];
    if (pending) {
        pending->AppendTask(std::move(task));
    } else {
        pending = std::move(task);
    }
}

void ConfigParser::Flush() {
    for (auto& entry : pending_) {
        if (entry.second) manager_.AddTask(std::move(entry.second));
    }
    // The pointers have been moved out, so the entries must go; the next task then starts a new
    // chain.
    pending_.clear();
}

void ConfigParser::SetError(const char* format, ...) {
    char buffer[1024];
    va_list arguments;
    va_start(arguments, format);
    const int written = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    // Longer messages are cut to 1023 characters, and if formatting fails the previous text stays.
    if (written >= 0) error_ = buffer;
}

// Takes exactly a name, a type and a value. A type other than the registry ones and path stores
// the value as given.
bool ConfigParser::ProcessSet(const std::vector<std::u16string>& arguments, const std::u16string& taskNamespace) {
    if (arguments.size() != 3) {
        SetError("SET: Invalid parameters");
        return false;
    }
    const std::u16string name = toUpper(arguments[0]);
    const std::u16string type = toLower(arguments[1]);
    const std::u16string& given = arguments[2];
    std::u16string value;
    if (type == u"registry" || type == u"registry32" || type == u"registry64") {
        const plat::REGSAM view = type == u"registry32" ? kView32 : type == u"registry64" ? kView64 : 0;
        if (!RegHelper::ValueFromRegistry(given, value, view)) {
            SetError("SET: Unable to read registry '%s'", plat::toUtf8(given).c_str());
            return false;
        }
    } else if (type == u"path") {
        // A path that does not exist leaves the variable empty rather than failing, so later lines
        // that use it are skipped by PreProcess.
        if (fileExists(given)) value = given;
    } else {
        value = given;
    }
    if (taskNamespace.empty()) {
        variables_[name] = value;
        jvBrxLogPrintA(5, "ConfigParser::ProcessSet", "%s: %s", plat::toUtf8(name).c_str(), plat::toUtf8(value).c_str());
    } else {
        // Reached when the SET line itself used a namespace variable. Changing the map here is
        // possible because ParseLine walks over expanded copies of the line, not over namespaces_.
        namespaces_[taskNamespace][name] = value;
        jvBrxLogPrintA(5, "ConfigParser::ProcessSet", "%s[%s]: %s", plat::toUtf8(name).c_str(),
                       plat::toUtf8(taskNamespace).c_str(), plat::toUtf8(value).c_str());
    }
    return true;
}

// Undoes the effect of SET lines on the variables; pending tasks are not touched here.
bool ConfigParser::Reset() {
    variables_ = savedVariables_;
    namespaces_ = savedNamespaces_;
    return true;
}

}  // namespace jvdiag
