// The setup program's entry: reads the package from the SX_STORAGE resource
// of this program (or of the module named by the one command-line
// parameter), runs one setup, and in silent mode writes the log to
// "C:\<program name>.log" and exits with the highest logged severity.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <cstdlib>
#include <memory>

#include "base/win32/CommonControls.h"
#include "base/win32/DllSecurity.h"
#include "base/win32/ResourceStream.h"
#include "compsetup/CompSetup.h"
#include "compsetup/LogUtils.h"
#include "install/ovUtilsWin.h"
#include "setup/sxExtractSLComp.h"
#include "common/sxLog.h"

namespace {

void RunSetup(const std::string& sourceFile) {
    auto extractor = std::make_unique<sx::TSXExtractorSLComp>();
    if (!extractor->SetSourceFile(sourceFile)) return;
    sx::win::TResourceStream stream(extractor->SourceModule, sx::kPackageResource, RT_RCDATA);
    if (extractor->ReadPackage(stream) && extractor->Welcome()) extractor->Run();
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    sx::win::RestrictLibrarySearch();
    ::CoInitialize(nullptr);  // shell links and the folder browser use COM
    sx::win::InitCommonControlClasses(ICC_PROGRESS_CLASS | ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES);
    // The process-wide trace list and component manager live from here to
    // the end of the program.
    sx::Logger();
    sx::CompSetupManager();
    try {
        RunSetup(__argc > 1 ? __argv[1] : "");
    } catch (...) {
        // Every failure of the run has been reported already, or is the
        // silent abort; nothing more is shown here.
    }
    if (!sx::Silent) return 0;
    sx::WriteLogFile(sx::DefaultLogFileName(sx::GetProgramPath()));
    return sx::MaxSeverity;
}
