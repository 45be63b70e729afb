// The extractor that the program entry creates: the full run plus the
// check of required shared components.
#pragma once

#include <string>

#include "setup/sxExtractSL.h"

namespace sx {

class TSXExtractorSLComp : public TSXExtractorSL {
public:
    // Hands a file to delete at the end of the run (the component setup's
    // callback).
    void AddTempFile(const std::string& path) { TempFiles->Add(path); }

    // The component stage: hands the package's required components to the
    // component manager, which installs the missing ones. True when there
    // are none or the manager succeeded.
    bool CheckComponents() override;
};

}  // namespace sx
