// drivelift64: the driver tool's program. Kept out of the library so its tests link without it.
#include <string>
#include <vector>

#include "ostradrivelift/DriveliftEntry.h"
#include "platform/OsVersion.h"

int main(int argc, char** argv) {
    plat::setProcessIs64Bit(true);
    return runDrivelift(std::vector<std::string>(argv, argv + argc));
}
