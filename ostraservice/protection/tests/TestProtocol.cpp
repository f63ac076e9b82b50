#include "ostraservice/protection/tests/TestProtocol.h"

#include "ostraservice/protection/tests/ProtocolDouble.h"
#include "ostraservice/vpn/HLXVpnStatusMonitor.h"
#include "platform/Text.h"

namespace kstest {

struct TestProtocol::Impl {
    ProtocolDouble protocol;
};

TestProtocol::TestProtocol(std::string executable, bool withoutInterface)
    : impl_(new Impl{ProtocolDouble(std::move(executable), withoutInterface)}) {}
TestProtocol::~TestProtocol() = default;
IHLXVpnProtocolDriver* TestProtocol::get() { return &impl_->protocol; }
int TestProtocol::blockCalls() const { return impl_->protocol.blockCalls; }
int TestProtocol::unblockCalls() const { return impl_->protocol.unblockCalls; }

int resolveIndex(const std::string& guid) { return HLXVpnStatusMonitor::resolveInterfaceIndex(plat::toUtf16(guid)); }

}  // namespace kstest
