#include "install/ovUninstEncoding.h"

#include "base/Exceptions.h"
#include "base/Stream.h"
#include "base/StringList.h"
#include "base/win32/IniFile.h"
#include "install/ovUtils.h"

namespace sx {

UINT UninstallInfCodePage(const std::string& infPath) {
    // The record is ASCII, readable in any code page.
    const std::string record = win::TIniFile(infPath).ReadString("General", kInfEncodingKey, "");
    return SameText(record, kInfEncodingUtf8) ? win::kUtf8CodePage : win::SystemAnsiCodePage();
}

std::string UninstallInfForThisProcess(const std::string& infPath) {
    return UninstallInfInCodePage(infPath, win::ActiveCodePage());
}

std::string UninstallInfInCodePage(const std::string& infPath, UINT to) {
    const UINT from = UninstallInfCodePage(infPath);
    if (from == to) return infPath;
    std::string text;
    {
        TFileStream in(infPath, fs::OpenMode::Read);
        text.resize(static_cast<size_t>(in.Size()));
        if (!text.empty()) in.ReadBuffer(&text[0], static_cast<int32_t>(text.size()));
    }
    std::string converted;
    try {
        converted = win::ConvertCodePage(text, from, to);
    } catch (const Exception& error) {
        throw Exception("Cannot read the uninstall information " + infPath + ": " + error.what());
    }
    const std::string copy = MakeTempFileName(GetTempDir());
    TFileStream out(copy, fs::OpenMode::Create);
    if (!converted.empty()) out.WriteBuffer(converted.data(), static_cast<int32_t>(converted.size()));
    return copy;
}

}  // namespace sx
