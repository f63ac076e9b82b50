#pragma once
// The protocol double behind a wall, for tests whose translation unit holds the network
// info's address record (the agent's interfaces carry another of that name).
#include <memory>
#include <string>

class IHLXVpnProtocolDriver;

namespace kstest {

class TestProtocol {
public:
    explicit TestProtocol(std::string executable, bool withoutInterface = false);
    ~TestProtocol();
    IHLXVpnProtocolDriver* get();
    int blockCalls() const;
    int unblockCalls() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The route monitor's interface index of an adapter GUID text.
int resolveIndex(const std::string& guid);

}  // namespace kstest
