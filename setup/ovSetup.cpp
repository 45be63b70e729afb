// The setup program's entry: reads the package from the SX_STORAGE resource
// of this program (or of the module named by the one command-line
// parameter), runs one setup, and in silent mode writes the log to
// "C:\<program name>.log" (or where /LOG= says) and exits with the highest
// logged severity. The switches are listed in common/sxCommandLine.h.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <cstdlib>
#include <memory>

#include "base/FileSystem.h"
#include "base/win32/CommonControls.h"
#include "base/win32/DllSecurity.h"
#include "base/win32/ResourceStream.h"
#include "common/sxCommandLine.h"
#include "common/sxLog.h"
#include "compsetup/CompSetup.h"
#include "compsetup/LogUtils.h"
#include "install/ovUtilsWin.h"
#include "setup/sxExtractSLComp.h"

namespace {

// Reads the flags of this program's own package and of the package that the
// command line names, so that a silent package reports a command-line error
// in its log: reading a header switches Silent on as soon as it sees the flag.
void LearnSilentFromPackages(const std::string& module) {
    auto learn = [](HMODULE source) {
        try {
            sx::win::TResourceStream stream(source, sx::kPackageResource, RT_RCDATA);
            sx::TSXHeaderSL().Read(stream);
        } catch (...) {
            // No package there: nothing to learn.
        }
    };
    learn(::GetModuleHandleA(nullptr));
    if (module.empty()) return;
    if (HMODULE named = ::LoadLibraryExA(module.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {
        learn(named);
        ::FreeLibrary(named);
    }
}

// A switch the program does not know, or a value missing: logged in a
// silent run (which ends it), shown with the list of switches otherwise.
void ReportCommandLineError(const sx::TSetupOptions& options) {
    LearnSilentFromPackages(options.module);
    if (sx::Silent) sx::AddLogEntry(8, "Command Line Code 264", options.error);
    const std::string text = options.error + "\n\n" + sx::kSetupSwitchesHelp;
    ::MessageBoxA(nullptr, text.c_str(), sx::kErrorCaption, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

void RunSetup(const sx::TSetupOptions& options) {
    if (!options.error.empty()) return ReportCommandLineError(options);
    if (options.help) {
        ::MessageBoxA(nullptr, sx::kSetupSwitchesHelp, "Information", MB_OK | MB_ICONINFORMATION);
        return;
    }
    auto extractor = std::make_unique<sx::TSXExtractorSLComp>();
    extractor->Options = options;
    if (!extractor->SetSourceFile(options.module)) return;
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
    // The raw line, because /D= takes its rest as typed.
    const sx::TSetupOptions options = sx::ParseSetupCommandLine(::GetCommandLineA());
    if (options.silent) sx::Silent = true;
    try {
        RunSetup(options);
    } catch (...) {
        // Every failure of the run has been reported already, or is the
        // silent abort; nothing more is shown here.
    }
    if (!sx::Silent) return 0;
    sx::WriteLogFile(options.hasLogFile ? options.logFile : sx::DefaultLogFileName(sx::fs::ProgramPath()));
    return sx::MaxSeverity;
}
