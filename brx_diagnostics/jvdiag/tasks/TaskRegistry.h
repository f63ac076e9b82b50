#pragma once
// `registry`, `registry32`, `registry64`: a registry key as text, each key headed by its path
// and its owner and access rights in SDDL, then its values by type, then (unless
// "norecurse") an empty line and its subkeys depth first. Values whose names mark secrets are
// masked; binary data that would not fit one line is replaced by a marker.
#include <string>
#include <vector>

#include "brx_diagnostics/jvdiag/engine/Task.h"

namespace jvdiag {

class TaskRegistry : public Task {
public:
    static constexpr int kKind = 5;
    static constexpr std::size_t kMaxBinaryBytes = 524288;

    TaskRegistry(plat::REGSAM view, std::u16string taskNamespace = {})
        : Task(std::move(taskNamespace)), view_(view) {}

    // Key path, archive name, and "norecurse" as an exactly third word.
    bool Configure(const std::vector<std::u16string>& arguments) override;
    bool Process() override;
    int Kind() const override { return kKind; }

    // The key's owner and DACL in SDDL, or empty text.
    static std::string MakeSddlString(plat::HKEY key);
    // "TYPE" word and data text of one value as the dump writes them; the data is what fits a
    // line beside `lineRoom` units of the rest of the line.
    static std::string TypeWord(plat::DWORD type);
    static std::string DataText(plat::DWORD type, const std::vector<unsigned char>& data, std::size_t lineRoom);

private:
    void dumpKey(plat::HKEY hive, const std::u16string& hiveName, const std::u16string& subKey);
    void writeValues(plat::HKEY key);

    const plat::REGSAM view_;
    std::u16string keyPath_;
    std::u16string archiveName_;
    bool recursive_ = true;
};

}  // namespace jvdiag
