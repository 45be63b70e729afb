// The portable rules of the component setup: versions, file entries, the
// presence rules, download names and the texts of the instructions page.
#include <gtest/gtest.h>

#include <map>

#include "base/Exceptions.h"
#include "compsetup/CompSetupRules.h"
#include "compsetup/LogUtils.h"
#include "install/ovUtils.h"

using namespace sx;

namespace {

// The arguments are the four 16-bit version numbers in the order they are written.
TFileVersion V(uint16_t a, uint16_t b, uint16_t c, uint16_t d) { return TFileVersion{a, b, c, d}; }

// The page and row formats as published, filled in with printf-style
// placeholders, so that the code's own texts are checked against them.
const char* const kPageFormat =
    "<html><head><title>Download shared Brightfold components.</title></head><body bgcolor=\"#FFFFF0\">"
    "<p><font color=\"#000080\" size=\"4\"><strong>Download shared components.</strong></font></p><font s"
    "ize=\"2\"><p>Many of components are shared by all Brightfold applications, so once you downloaded "
    "and installed them, you can tremendously reduce download size for all other products.</p><p>In o"
    "rder to use %PRODUCT% on your computer, you need to install the listed below component(s).</p><p"
    ">Just click the links in your Internet Browser to start download, save all downloaded files in s"
    "ome folder, then start setup again and point to this folder when will be prompted.</p></font><ta"
    "ble><tr><td bgcolor=\"#800000\"><font color=\"#FFFFFF\"><strong>Required Component</strong></font></"
    "td><td bgcolor=\"#800000\" align=\"center\" width=\"100\"><font color=\"#FFFFFF\"><strong> Size </strong"
    "></font></td><td bgcolor=\"#800000\"><font color=\"#FFFFFF\"><strong>Web Location</strong></font></t"
    "d></tr>%LIST%</table><p>&nbsp;</p><p><font size=\"2\"><em><strong>Thank you for using Brightfold p"
    "roducts.</strong></em></font></p></body></html>";
// The row has four %s placeholders: the component name, its size, the link target and the visible
// link text.
const char* const kRowFormat =
    "<tr><td  bgcolor=\"#FFF0CA\" ><font size=\"2\">%s</font></td><td  bgcolor=\"#FFF0CA\" align=\"center\" w"
    "idth=\"100\"><font size=\"2\">%s</font></td><td  bgcolor=\"#FFF0CA\" ><a href=\"%s\"><font size=\"2\">%s</"
    "font></td></tr>";

// Each pass replaces the first remaining %s. The order a, b, c, c puts the URL both in href and in
// the link text.
std::string FillRow(const std::string& a, const std::string& b, const std::string& c) {
    std::string row = kRowFormat;
    for (const std::string* value : {&a, &b, &c, &c}) row.replace(row.find("%s"), 2, *value);
    return row;
}

}  // namespace

TEST(CompVersion, ParsesFourNumbersCutTo16Bits) {
    struct Case {
        const char* text;
        TFileVersion expected;
    } cases[] = {
        {"1.2.0.15", V(1, 2, 0, 15)},
        {"65535.0.1.2", V(65535, 0, 1, 2)},
        {"65536.65537.1.131071", V(0, 1, 1, 65535)},  // cut to the low 16 bits
        {"-1.0.0.0", V(65535, 0, 0, 0)},
        {"1.2.3", V(0, 0, 0, 0)},                     // fewer than three dots
        {"", V(0, 0, 0, 0)},
        {" 7.+8.0.9", V(7, 8, 0, 9)},                 // leading blanks and signs are integers too
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseVersion(c.text), c.expected) << c.text;
    }
}

TEST(CompVersion, NonNumericPartRaisesTheConversionError) {
    // Each of these throws Exception: a non-digit, a fourth part "4.5", an empty part, a trailing
    // empty part, and a fourth number too large to convert. The too-large case differs from the
    // 131071 case, which is cut instead of refused.
    for (const char* text : {"1.x.0.0", "1.2.3.4.5", "1..2.3", "a.b.c.d", "1.2.3.", "1.2.3.99999999999"})
        EXPECT_THROW(ParseVersion(text), Exception) << text;
}

TEST(CompVersion, RestAfterThirdDotIsCutTo255Characters) {
    // 254 zeros and a 7 fill the 255 characters; what follows is not read.
    std::string text = "1.2.3." + std::string(254, '0') + "7" + "junk";
    EXPECT_EQ(ParseVersion(text), V(1, 2, 3, 7));
}

TEST(CompVersion, SatisfiesPerNumberNotLexicographic) {
    EXPECT_TRUE(VersionSatisfies(V(1, 2, 3, 4), V(1, 2, 3, 4)));
    EXPECT_FALSE(VersionSatisfies(V(1, 2, 3, 4), V(1, 2, 3, 5)));
    EXPECT_FALSE(VersionSatisfies(V(2, 0, 0, 0), V(1, 5, 0, 0)));
    EXPECT_TRUE(VersionSatisfies(V(2, 5, 1, 1), V(1, 5, 0, 0)));
    // Major 0 (also a file without a version record) satisfies anything.
    EXPECT_TRUE(VersionSatisfies(V(0, 0, 0, 0), V(9, 9, 9, 9)));
    EXPECT_TRUE(VersionSatisfies(V(0, 1, 0, 0), V(9, 9, 9, 9)));
}

TEST(CompFileEntry, SplitsAtTheFirstComma) {
    struct Case {
        const char* value;
        const char* path;
        const char* version;
    } cases[] = {
        {"C:\\sys\\a.dll,1.2.0.15", "C:\\sys\\a.dll", "1.2.0.15"},
        {"C:\\sys\\a.dll", "C:\\sys\\a.dll", ""},
        {"C:\\a,b\\c.dll,1.0.0.0", "C:\\a", "b\\c.dll,1.0.0.0"},  // a comma in a folder name cuts there
        {"", "", ""},
        {"x.dll, 1.0.0.0 ", "x.dll", " 1.0.0.0 "},  // not trimmed
    };
    for (const Case& c : cases) {
        TFileEntryText entry = SplitFileEntry(c.value);
        EXPECT_EQ(entry.path, c.path) << c.value;
        EXPECT_EQ(entry.version, c.version) << c.value;
    }
    // A 5000-character version is cut to kMaxVersionText characters.
    EXPECT_EQ(SplitFileEntry("a," + std::string(5000, '1')).version.size(), kMaxVersionText);
}

TEST(CompFileEntry, ExtensionsAndInfFiles) {
    EXPECT_TRUE(IsInfFile("C:\\x\\setup.INF"));
    EXPECT_TRUE(IsInfFile("a.inf"));
    EXPECT_FALSE(IsInfFile("a.inf.bak"));
    // Only the end of the whole path counts, and the match ignores case. ".inf" inside a folder
    // name or before ".bak" does not make an inf file.
    EXPECT_FALSE(IsInfFile("C:\\x.inf\\file"));
    EXPECT_FALSE(IsInfFile(""));
    EXPECT_EQ(ExtractFileExt("http://example.com/pkg/comp.stg"), ".stg");
    // No dot in the last segment: the host name's last dot on ("/" is no separator).
    EXPECT_EQ(ExtractFileExt("http://www.example.com/download"), ".com/download");
    EXPECT_EQ(ExtractFileExt("http://localhost:8080/pkg"), "");  // ":" after no dot
    EXPECT_EQ(ExtractFileExt("http://127.0.0.1:8080/pkg"), "");  // ":" follows the last dot
    // A backslash stops the backward search, so a dot in a folder name gives no extension.
    EXPECT_EQ(ExtractFileExt("C:\\dir.d\\name"), "");
}

TEST(CompFileEntry, PresenceRules) {
    std::map<std::string, TFileVersion> disk = {{"C:\\v123.dll", V(1, 2, 3, 4)}, {"C:\\plain.dll", V(0, 0, 0, 0)}};
    int asked = 0;
    // Both lambdas count their calls. looksAtDisk therefore checks whether the rules consulted the
    // disk at all. disk.at throws std::out_of_range for an unknown path.
    auto exists = [&](const std::string& p) { ++asked; return disk.count(p) != 0; };
    auto version = [&](const std::string& p) { ++asked; return disk.at(p); };
    struct Case {
        const char* path;
        const char* version;
        bool present;
        bool looksAtDisk;
    } cases[] = {
        {"C:\\v123.dll", "0.0.0.0", false, false},  // always installed
        {"C:\\missing.dll", "", false, true},
        {"C:\\v123.dll", "", true, true},           // no version: present when it exists
        {"C:\\v123.dll", "1.2.3.4", true, true},
        {"C:\\v123.dll", "1.2.3.5", false, true},
        {"C:\\v123.dll", "1.2", true, true},        // malformed: 0.0.0.0 required
        {"C:\\plain.dll", "7.0.0.0", true, true},   // no version record
        {"C:\\nowhere\\a.inf", "1.0.0.0", true, false},
        {"C:\\nowhere\\a.inf", "0.0.0.0", false, false},
        {"", "", false, false},                     // an empty entry is never present
    };
    for (const Case& c : cases) {
        asked = 0;
        EXPECT_EQ(FilePresentByRules(c.path, c.version, exists, version), c.present) << c.path << "," << c.version;
        EXPECT_EQ(asked > 0, c.looksAtDisk) << c.path << "," << c.version;
    }
    // The conversion error from ParseVersion reaches the caller and is not turned into "not
    // present".
    EXPECT_THROW(FilePresentByRules("C:\\v123.dll", "1.x.3.4", exists, version), Exception);
}

TEST(CompTexts, InstructionsPageMatchesThePublishedTemplate) {
    const std::string rows = FormatInstructionRow("Runtime", 0, "http://h/r.stg") +
                             FormatInstructionRow("Control", 2600000, "http://h/c.stg");
    // A size of 0 is shown as "None". Any other size goes through FormatByteSize.
    EXPECT_EQ(rows, FillRow("Runtime", "None", "http://h/r.stg") + FillRow("Control", FormatByteSize(2600000), "http://h/c.stg"));
    std::string expected = ReplaceAll(ReplaceAll(kPageFormat, "%PRODUCT%", "My Product"), "%LIST%", rows);
    EXPECT_EQ(BuildInstructionsPage("My Product", rows), expected);
    EXPECT_NE(expected.find("In order to use My Product on your computer"), std::string::npos);
    // The check that no '%' remains proves both placeholders, %PRODUCT% and %LIST%, were replaced.
    EXPECT_EQ(expected.find('%'), std::string::npos);
}

TEST(CompTexts, QuestionAndStatus) {
    EXPECT_EQ(ExpandLineBreaks(FormatComponentQuestion("Prod")),
              "Brightfold Internet Setup detected that in order to use Prod on your computer, you need to install "
              "additional system components.\r\n\r\nHow do you want to proceed?");
    // 1,000,000 + 2,600,000 bytes at 3600 bytes per second: 1000 s.
    EXPECT_EQ(FormatDownloadStatus(3600000),
              "The total size is " + FormatByteSize(3600000) + ". Download time for 28.8 BPS modem is " +
                  FormatDuration(1000));
    // 1000 seconds is 16 × 60 + 40.
    EXPECT_NE(FormatDuration(1000).find("16 min 40 sec"), std::string::npos);
}

TEST(CompTexts, CertificateProblemsAreNamedOtherErrorsAreNot) {
    const struct {
        uint32_t error;
        const char* words;
    } named[] = {
        {12045, "issued by an authority that this computer does not trust"},
        {12038, "issued for another name"},
        {12037, "has expired or is not valid yet"},
        {12057, "could not be checked for revocation"},
        {12170, "has been revoked"},
        {12169, "is not valid"},
        {12055, "more than one error"},
        {12056, "cannot be checked for revocation"},
        {12157, "no secure connection"},
        {12044, "client certificate"},
    };
    for (const auto& c : named) {
        SCOPED_TRACE(c.error);
        const std::string message = FormatCertificateMessage("https://example.invalid/r.stg", c.error);
        // rfind(prefix, 0) == 0 checks that the message starts with the prefix.
        EXPECT_EQ(message.rfind("The download from https://example.invalid/r.stg was refused: ", 0), 0u) << message;
        EXPECT_NE(message.find(c.words), std::string::npos) << message;
        EXPECT_NE(message.find("(WinINet error " + std::to_string(c.error) + ")"), std::string::npos);
    }
    // Not about certificates: no host, timeout, cancelled, success.
    for (uint32_t other : {12007u, 12002u, 12017u, 0u}) EXPECT_EQ(FormatCertificateMessage("https://x/", other), "");
}

TEST(CompTrace, TraceMessageRecordsNothing) {
    TraceMessage("START InetSetupFile.Execute");
    TraceMessage(std::string());
    // Neither a text nor an empty string leaves an entry in Logger().
    EXPECT_EQ(Logger().Count(), 0);
}
