// The uninstaller's entry: started as the setup program registers it,
//   ovUninst.exe [/silent] [/LOG=PATH] UNINSTALL-INFORMATION-FILE
// it removes one installed product (ovUninstRun.h). In silent mode it writes
// its log to /LOG= or "C:\ovUninst.log". The exit code is the highest
// severity of the run: 0 when everything is gone (or the user said No).
#include <windows.h>
#include <commctrl.h>

#include "base/win32/CommonControls.h"
#include "base/win32/DllSecurity.h"
#include "common/sxLog.h"
#include "install/ovUninstInf.h"
#include "uninst/ovUninstRun.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    sx::win::RestrictLibrarySearch();
    sx::win::InitCommonControlClasses(ICC_PROGRESS_CLASS);
    sx::TUninstallRun run(::GetCommandLineA());
    run.Execute();
    if (sx::Silent) sx::WriteLogFile(run.LogPath());
    return sx::MaxSeverity;
}
