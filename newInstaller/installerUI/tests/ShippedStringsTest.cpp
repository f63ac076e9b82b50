// The shipped string tables (strings/strings.<code>.xml), one pass over every offered language:
// xmllint accepts each file, Python's ElementTree finds in each exactly English's keys, English
// holds every key the installer window asks for, every other language translates each text, and
// our own reader returns ElementTree's text for every entry without showing the parse-error box.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/text/HLXStringUtils.h"
#include "newInstaller/installerUI/VelmoraTranslator.h"
#include "newInstaller/installerUI/tests/FreshTranslator.h"
#include "platform/testsupport/RunCommand.h"

namespace {

// The keys the window's pages ask for: welcome, the four modes' button, progress and versions
// lines, the terms page and the installation page.
const std::set<std::string> kWindowKeys = {
    "desktop_installer_intro_screen_save_bandwidth",       "desktop_installer_intro_screen_surf_faster",
    "desktop_installer_intro_screen_encrypted_connection", "desktop_installer_intro_screen_access_blocked_content",
    "desktop_installer_intro_screen_block_tracking",       "desktop_installer_intro_screen_public_wifi_security",
    "desktop_installer_intro_screen_hide_your_ip",         "learn_more",
    "desktop_installer_big_button_text_install",           "desktop_installer_big_button_text_upgrade",
    "desktop_installer_big_button_text_downgrade",         "desktop_installer_big_button_text_reinstall",
    "desktop_installer_big_button_text_installing",        "desktop_installer_big_button_text_upgrading",
    "desktop_installer_big_button_text_downgrading",       "desktop_installer_big_button_text_reinstalling",
    "desktop_installer_type_installing",                   "desktop_installer_type_upgrading",
    "desktop_installer_type_downgrading",                  "desktop_installer_type_reinstalling",
    "desktop_installer_eula_header",                       "desktop_installer_eula_text1",
    "desktop_installer_eula_text2",                        "desktop_installer_eula_text3",
    "desktop_installer_button_tos",                        "desktop_installer_button_privacy_policy",
    "settings_usagedata_text",                             "desktop_installer_button_privacy_accept",
    "desktop_installer_upgrading_thank_message",
};

// Every file in one run: its root, then one line per child: tag, name attribute, text as UTF-8 hex.
const char* const kEtreeDump =
    "import sys, xml.etree.ElementTree as ET\n"
    "for path in sys.argv[1:]:\n"
    "    try:\n"
    "        root = ET.parse(path).getroot()\n"
    "    except ET.ParseError:\n"
    "        print(path, \"root\", \"unparsable\", \"-\")\n"
    "        continue\n"
    "    print(path, \"root\", root.tag, \"-\")\n"
    "    for e in root:\n"
    "        print(path, e.tag, e.get(\"name\"), (e.text or \"\").encode(\"utf-8\").hex() or \"-\")\n";

// What ElementTree found in one file. texts keeps the first text of a repeated key, while faults
// gathers each structural problem as words, so that one comparison with an empty list prints them
// all.
struct EtreeTable {
    std::map<std::string, std::string> texts;
    std::vector<std::string> faults;  // another root or tag, a repeated key
};

// Takes two hex digits a byte, so "c3a9" becomes the bytes C3 and A9, which are UTF-8 for é. An
// odd last digit is dropped, because the loop needs a full pair.
std::string fromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// File path -> what ElementTree reads in it.
std::map<std::string, EtreeTable> readWithEtree(const std::vector<std::string>& paths, std::string& output) {
    // The script goes to the shell inside single quotes, which works because it uses only double
    // quotes itself. The paths are quoted the same way, so they may not hold a single quote
    // either.
    std::string command = "/usr/bin/python3 -c '" + std::string(kEtreeDump) + "'";
    for (const auto& path : paths) command += " '" + path + "'";
    const auto run = jvtest::runCommand(command + " 2>&1");
    // A Python failure is handed back through output, with its error text because of the 2>&1
    // above. On success output is left as the caller had it.
    if (run.exitCode != 0) output = run.output;
    std::map<std::string, EtreeTable> tables;
    std::istringstream lines(run.output);
    std::string path, tag, name, hex;
    // Each line is four words split at white space. That is why the script sends texts as hex,
    // since they may hold spaces and line breaks, and writes "-" for an empty one: a missing word
    // would shift all the following fields.
    while (lines >> path >> tag >> name >> hex) {
        // The root line comes first and creates the file's table, so a file with no entries, or
        // one that could not be parsed, still appears in the result.
        auto& table = tables[path];
        if (tag == "root") {
            // A file ElementTree rejects arrives here with "unparsable" as its root name and so
            // ends up as the fault "root unparsable".
            if (name != "resources") table.faults.push_back("root " + name);
            continue;
        }
        // A wrong tag is noted but the entry is stored all the same, so the key comparison still
        // sees it.
        if (tag != "string") table.faults.push_back("tag " + tag);
        // emplace refuses a key that is already there and reports it in second, which is how a
        // repeated key is found. Hex never contains "-", so the mark for empty text is
        // unambiguous.
        if (!table.texts.emplace(name, hex == "-" ? "" : fromHex(hex)).second) table.faults.push_back("repeated key " + name);
    }
    return tables;
}

// A set compares without regard to the order of entries in the file, which the tables need not
// share.
std::set<std::string> keysOf(const EtreeTable& table) {
    std::set<std::string> keys;
    for (const auto& entry : table.texts) keys.insert(entry.first);
    return keys;
}

TEST(ShippedStrings, EveryOfferedLanguageHoldsTheWindowsKeysAndReadsAsXml) {
    // The translator reads its tables from the current folder, so this must come before one is
    // made.
    ASSERT_EQ(::chdir(JV_INSTALLER_STRINGS_DIR), 0);
    ::setenv("LANG", "C.UTF-8", 1);
    ::unsetenv("LC_ALL");
    std::vector<std::string> boxes;
    // The box is set before the translator exists, because constructing one already loads a table
    // and may report an error.
    VelmoraTranslator::setErrorBox(
        [&boxes](const std::u16string& text, const std::u16string&) { boxes.push_back(HLXStringUtils::wideToUtf8(text)); });
    FreshTranslator translator;

    // The loops below check just the languages on this list, so a language dropped from it would
    // go unnoticed without the fixed count.
    ASSERT_EQ(translator.getLanguageList().size(), 20u);
    const std::string folder = JV_INSTALLER_STRINGS_DIR;
    std::vector<std::string> files;
    for (const auto& language : translator.getLanguageList())
        files.push_back(folder + "/strings." + HLXStringUtils::wideToUtf8(language.first) + ".xml");
    std::string lintCommand = "xmllint --noout";
    for (const auto& file : files) lintCommand += " '" + file + "'";
    const auto lint = jvtest::runCommand(lintCommand + " 2>&1");
    EXPECT_EQ(lint.exitCode, 0);
    // Checked besides the exit code, so that a message xmllint prints while still ending with 0
    // fails the test too.
    EXPECT_EQ(lint.output, "");

    std::string pythonErrors;
    auto tables = readWithEtree(files, pythonErrors);
    EXPECT_EQ(pythonErrors, "");
    const auto& english = tables[folder + "/strings.en.xml"];
    // Equality works both ways: a key the window needs but English lacks fails, and so does a
    // leftover key that is not in the window's list.
    EXPECT_EQ(keysOf(english), kWindowKeys);

    for (const auto& language : translator.getLanguageList()) {
        const std::u16string& code = language.first;
        const std::string file = folder + "/strings." + HLXStringUtils::wideToUtf8(code) + ".xml";
        SCOPED_TRACE(file);
        ASSERT_EQ(tables.count(file), 1u);
        const auto& table = tables.at(file);
        EXPECT_EQ(table.faults, std::vector<std::string>{});
        EXPECT_EQ(keysOf(table), keysOf(english));

        translator.loadVelmoraTranslation(code);
        for (const auto& entry : table.texts) {
            // Needed apart from the comparison with our reader: that reader skips empty texts and
            // an absent key reads as empty, so the two would agree on an empty entry.
            EXPECT_FALSE(entry.second.empty()) << entry.first;
            const auto inEnglish = english.texts.find(entry.first);
            // A key English lacks has already failed the key comparison above; the check against
            // end() keeps it from being dereferenced here.
            if (code != u"en" && inEnglish != english.texts.end())
                EXPECT_NE(entry.second, inEnglish->second) << "untranslated " << entry.first;
            // Two independent readers must agree on the text. This also means that a shipped text
            // may not contain anything our reader rewrites, such as %1$s, which it turns into %1.
            EXPECT_EQ(HLXStringUtils::wideToUtf8(translator.findTranslation(code, HLXStringUtils::utf8ToWide(entry.first))),
                      entry.second)
                << entry.first;
        }
    }
    EXPECT_EQ(boxes, std::vector<std::string>{});
    // The box function is shared by all translators and refers to the local boxes, so it is taken
    // away before that vector goes.
    VelmoraTranslator::setErrorBox(nullptr);
}

}  // namespace
