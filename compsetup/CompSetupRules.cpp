/*
 * Implements the portable rules of the component setup. StrToInt and Cut16 turn version parts into
 * 16-bit numbers for ParseVersion, and VersionSatisfies compares the numbers one by one.
 * SplitFileEntry, ExtractFileExt and IsInfFile take file entries apart, and FilePresentByRules
 * combines them, reaching the file system only through the callbacks it is given. The text
 * functions fill fixed templates with the product name, component rows, sizes and WinINet
 * certificate errors.
 */
#include "compsetup/CompSetupRules.h"

#include <cctype>
#include <climits>

#include "base/Exceptions.h"
#include "base/StringList.h"
#include "install/ovUtils.h"

namespace sx {

namespace {

// The conversion of a version part: optional blanks, an optional sign and
// decimal digits within the 32-bit range; anything else is the conversion
// error.
int32_t StrToInt(const std::string& text) {
    // Only spaces are skipped, and only at the front, so a trailing blank is invalid: " -12" gives
    // -12, while "12 " raises.
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // An empty text or a lone sign is invalid.
    if (i >= text.size()) throw Exception("'" + text + "' is not a valid integer value");
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isdigit(c)) throw Exception("'" + text + "' is not a valid integer value");
        value = value * 10 + (c - '0');
        // The bound INT32_MAX + 1 lets "-2147483648" through, and it stops a long run of digits
        // before the int64 can overflow.
        if (value > static_cast<int64_t>(INT32_MAX) + 1) throw Exception("'" + text + "' is not a valid integer value");
    }
    if (negative) value = -value;
    // "2147483648" gets through the loop but is rejected here, since only its negative fits.
    if (value > INT32_MAX || value < INT32_MIN) throw Exception("'" + text + "' is not a valid integer value");
    return static_cast<int32_t>(value);
}

// Keeps the low 16 bits: 65537 gives 1 and -1 gives 65535.
uint16_t Cut16(int32_t value) { return static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFFu); }

}  // namespace

TFileVersion ParseVersion(const std::string& text) {
    TFileVersion version;
    const size_t d1 = text.find('.');
    // Each early return gives the default version; "1.2.3" has only two dots, so none of its parts
    // is read.
    if (d1 == std::string::npos) return version;
    const size_t d2 = text.find('.', d1 + 1);
    if (d2 == std::string::npos) return version;
    const size_t d3 = text.find('.', d2 + 1);
    if (d3 == std::string::npos) return version;
    version.major = Cut16(StrToInt(text.substr(0, d1)));
    version.minor = Cut16(StrToInt(text.substr(d1 + 1, d2 - d1 - 1)));
    version.release = Cut16(StrToInt(text.substr(d2 + 1, d3 - d2 - 1)));
    // Everything after the third dot is the build, so "1.2.3.4.5" hands "4.5" to StrToInt, which
    // raises.
    version.build = Cut16(StrToInt(text.substr(d3 + 1, 255)));
    return version;
}

bool VersionSatisfies(const TFileVersion& installed, const TFileVersion& required) {
    // A major of 0 means there is no version record, and that satisfies any requirement.
    if (installed.major == 0) return true;
    return installed.major >= required.major && installed.minor >= required.minor &&
           installed.release >= required.release && installed.build >= required.build;
}

TFileEntryText SplitFileEntry(const std::string& value) {
    TFileEntryText entry;
    const size_t comma = value.find(',');
    if (comma == std::string::npos) {
        entry.path = value;
    } else {
        entry.path = value.substr(0, comma);
        entry.version = value.substr(comma + 1, kMaxVersionText);
    }
    return entry;
}

std::string ExtractFileExt(const std::string& path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos) return std::string();
    if (path.find_first_of("\\:", dot + 1) != std::string::npos) return std::string();
    return path.substr(dot);
}

bool IsInfFile(const std::string& path) { return LowerCase(ExtractFileExt(path)) == ".inf"; }

bool FilePresentByRules(const std::string& path, const std::string& versionText,
                        const std::function<bool(const std::string&)>& fileExists,
                        const std::function<TFileVersion(const std::string&)>& readVersion) {
    if (versionText == "0.0.0.0") return false;
    // INF files count as present without any check, but InstallFromPackage still extracts them.
    if (IsInfFile(path)) return true;
    if (path.empty() || !fileExists(path)) return false;
    if (versionText.empty()) return true;
    // A malformed version text makes ParseVersion raise, and the exception goes to the caller.
    return VersionSatisfies(readVersion(path), ParseVersion(versionText));
}

// --- Texts ------------------------------------------------------------------

std::string FormatComponentQuestion(const std::string& productName) {
    return "Brightfold Internet Setup detected that in order to use " + productName +
           " on your computer, you need to install additional system components.\\n\\nHow do you want to proceed?";
}

std::string FormatInstructionRow(const std::string& name, int32_t webSize, const std::string& webAddress) {
    return "<tr><td  bgcolor=\"#FFF0CA\" ><font size=\"2\">" + name +
           "</font></td><td  bgcolor=\"#FFF0CA\" align=\"center\" width=\"100\"><font size=\"2\">" +
           FormatByteSize(webSize) + "</font></td><td  bgcolor=\"#FFF0CA\" ><a href=\"" + webAddress +
           "\"><font size=\"2\">" + webAddress + "</font></td></tr>";
}

namespace {

const char* const kPageTemplate =
    "<html><head><title>Download shared Brightfold components.</title></head><body bgcolor=\"#FFFFF0\">"
    "<p><font color=\"#000080\" size=\"4\"><strong>Download shared components.</strong></font></p>"
    "<font size=\"2\"><p>Many of components are shared by all Brightfold applications, so once you downloaded "
    "and installed them, you can tremendously reduce download size for all other products.</p>"
    "<p>In order to use %PRODUCT% on your computer, you need to install the listed below component(s).</p>"
    "<p>Just click the links in your Internet Browser to start download, save all downloaded files in some "
    "folder, then start setup again and point to this folder when will be prompted.</p></font><table><tr>"
    "<td bgcolor=\"#800000\"><font color=\"#FFFFFF\"><strong>Required Component</strong></font></td>"
    "<td bgcolor=\"#800000\" align=\"center\" width=\"100\"><font color=\"#FFFFFF\"><strong> Size </strong>"
    "</font></td><td bgcolor=\"#800000\"><font color=\"#FFFFFF\"><strong>Web Location</strong></font></td>"
    "</tr>%LIST%</table><p>&nbsp;</p><p><font size=\"2\"><em><strong>Thank you for using Brightfold "
    "products.</strong></em></font></p></body></html>";

}  // namespace

std::string BuildInstructionsPage(const std::string& productName, const std::string& rows) {
    // The product name is filled in first, then the rows.
    return ReplaceAll(ReplaceAll(kPageTemplate, "%PRODUCT%", productName), "%LIST%", rows);
}

std::string FormatDownloadStatus(int32_t totalBytes) {
    // Integer division: 7200 bytes hands 2 to FormatDuration, and anything under 3600 hands it 0.
    return "The total size is " + FormatByteSize(totalBytes) + ". Download time for 28.8 BPS modem is " +
           FormatDuration(totalBytes / 3600);
}

std::string CertificateProblem(uint32_t inetError) {
    switch (inetError) {
        case kInetCertDateInvalid: return "the server's certificate has expired or is not valid yet";
        case kInetCertNameInvalid: return "the server's certificate was issued for another name";
        case kInetClientCertNeeded: return "the server asks for a client certificate";
        case kInetInvalidCa: return "the server's certificate was issued by an authority that this computer does not trust";
        case kInetCertErrors: return "the server's certificate has more than one error";
        case kInetCertNoRevocation: return "the server's certificate cannot be checked for revocation";
        case kInetCertRevocationFailed:
            // Also what a certificate of an unknown authority gives under
            // some WinINet versions, which check revocation last.
            return "the server's certificate could not be checked for revocation (an authority that this "
                   "computer does not trust gives this too)";
        case kInetSecureChannelFailed: return "no secure connection could be made with the server";
        case kInetInvalidCertificate: return "the server's certificate is not valid";
        case kInetCertRevoked: return "the server's certificate has been revoked";
        // Any other error, 0 included, gives empty text, and FormatCertificateMessage passes that
        // on.
        default: return std::string();
    }
}

std::string FormatCertificateMessage(const std::string& url, uint32_t inetError) {
    const std::string problem = CertificateProblem(inetError);
    // An error that is not about the certificate gives no message, so callers can test for an
    // empty result.
    if (problem.empty()) return problem;
    return "The download from " + url + " was refused: " + problem + " (WinINet error " +
           std::to_string(inetError) + ").\\n\\nNothing of it was installed.";
}

}  // namespace sx
