/*
 * Gives tests reference answers for text conversions: runPeer yields rows of string fields, and
 * parseUnits and fromHex decode hex text into 16-bit units or bytes.
 */
#pragma once
// Runs text_peer.py (Python's codecs as the reference) and splits its answer into lines and
// tab-separated fields. Any thread.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testsupport/RunCommand.h"

namespace trackerstest {

inline std::string peerScript() {
    return std::string(JV_SOURCE_DIR) + "/ostragui/tests/trackers/text_peer.py";
}

inline std::vector<std::vector<std::string>> runPeer(const std::string& arguments, const std::string& input = "") {
    std::string command = "python3 " + peerScript() + " " + arguments;
    // The shell sees the input inside single quotes, so it must contain none; '%s' keeps percent
    // signs and backslashes literal and adds no newline.
    if (!input.empty()) command = "printf '%s' '" + input + "' | " + command;
    const jvtest::CommandResult result = jvtest::runCommand(command);
    EXPECT_EQ(result.exitCode, 0) << command;
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::string field;
        std::istringstream parts(line);
        while (std::getline(parts, field, '\t')) fields.push_back(field);
        // getline yields no field after a final tab: "a\t" gives only "a", so the empty last field
        // is added here.
        if (!line.empty() && line.back() == '\t') fields.emplace_back();
        rows.push_back(fields);
    }
    return rows;
}

// Takes whitespace-separated hex words: "41 d83d" gives 0x0041, 0xD83D. A word not starting as a
// number makes stoul throw.
inline std::vector<uint16_t> parseUnits(const std::string& text) {
    std::vector<uint16_t> units;
    std::istringstream in(text);
    for (std::string word; in >> word;) units.push_back(static_cast<uint16_t>(std::stoul(word, nullptr, 16)));
    return units;
}

inline std::string fromHex(const std::string& hex) {
    std::string bytes;
    // An odd last digit is dropped: "c3a" gives one byte, 0xC3.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Widens char by char, so where char is signed a byte such as 0xC3 would become 0xFFC3.
inline std::vector<uint16_t> toUnits(const std::string& ascii) {
    return std::vector<uint16_t>(ascii.begin(), ascii.end());
}

}  // namespace trackerstest
