#pragma once
// A translator of the test's own, apart from the process's one instance (getInstance).
#include "newInstaller/installerUI/VelmoraTranslator.h"

class FreshTranslator : public VelmoraTranslator {
public:
    FreshTranslator() = default;
};
