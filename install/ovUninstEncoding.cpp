/*
 * Picks an uninstall INF's code page from the Encoding record its plan holds, and converts the
 * INF's text into a caller's code page.
 */
#include "install/ovUninstEncoding.h"

#include "base/StringList.h"

namespace sx {

UINT UninstallInfCodePage(const TUninstallPlan& plan) {
    return SameText(plan.encoding, kInfEncodingUtf8) ? win::kUtf8CodePage : win::SystemAnsiCodePage();
}

std::string UninstallInfTextIn(const std::string& text, const TUninstallPlan& plan, UINT to) {
    return win::ConvertCodePage(text, UninstallInfCodePage(plan), to);
}

}  // namespace sx
