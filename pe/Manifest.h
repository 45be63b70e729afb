// The application manifest of a Windows program (resource RT_MANIFEST 1,
// XML): reading and setting one entry of
//
//   <assembly xmlns="urn:schemas-microsoft-com:asm.v1">
//     <application xmlns="urn:schemas-microsoft-com:asm.v3">
//       <windowsSettings>
//         <activeCodePage xmlns="http://schemas.microsoft.com/SMI/2019/WindowsSettings">UTF-8</activeCodePage>
//
// An edit changes only the bytes of that entry (or inserts it, with the
// elements around it that are missing); every other entry, comment and
// blank of the manifest stays as it was. The reader knows enough XML for
// manifests: elements, attributes, namespaces (default and prefixed),
// comments, processing instructions and CDATA; a document type declaration
// or malformed markup raises EPeError, never reading outside the text.
#pragma once

#include <string>

#include "pe/PeResources.h"

namespace sx {

constexpr const char* kManifestNamespace = "urn:schemas-microsoft-com:asm.v1";
constexpr const char* kApplicationNamespace = "urn:schemas-microsoft-com:asm.v3";
constexpr const char* kWindowsSettings2019Namespace = "http://schemas.microsoft.com/SMI/2019/WindowsSettings";
constexpr const char* kActiveCodePage = "activeCodePage";
constexpr uint16_t kManifestId = 1;  // the manifest of a program (not of a library)

// The text of the windowsSettings entry of that local name (any
// namespace), blanks around it removed; empty when there is none.
std::string FindWindowsSetting(const std::string& manifest, const std::string& name);
// The manifest with the entry name (in namespace settingNamespace) set to
// value: an existing entry of that local name gets the new text, otherwise
// the entry is added, with windowsSettings and application elements of the
// asm.v3 namespace where the manifest has none.
std::string SetWindowsSetting(const std::string& manifest, const std::string& name,
                              const std::string& settingNamespace, const std::string& value);

// The activeCodePage of the program's manifest; empty without one.
std::string ActiveCodePage(const TPeFile& pe);
// Sets activeCodePage to UTF-8 in the program's manifest, adding a manifest
// when the program has none.
void SetUtf8CodePage(TPeFile& pe);

}  // namespace sx
