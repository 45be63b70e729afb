// The program manifest's windowsSettings: the activeCodePage entry set in
// every shape a manifest may have, everything else kept byte for byte.
#include <gtest/gtest.h>

#include "pe/Manifest.h"
#include "tests/support/MiniPe.h"

using namespace sx;

namespace {

// The element the setter is expected to write whenever it has to create the entry. It carries its
// own xmlns attribute, so the expected outputs below can place it inside any windowsSettings,
// prefixed or not.
const std::string kEntry =
    "<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8</activeCodePage>";

// Every test here sets the same name, namespace and value, so this wrapper keeps each case down to
// the manifest text. Its result is the whole edited manifest.
std::string SetUtf8(const std::string& manifest) {
    return SetWindowsSetting(manifest, kActiveCodePage, kWindowsSettings2019Namespace, "UTF-8");
}

}  // namespace

// Each case gives the manifest before the edit, the value FindWindowsSetting must report from it
// (empty when there is no entry), and the exact text after. Where an application element exists
// only in another namespace, a new asm.v3 application is appended before the closing assembly tag.
// Otherwise the entry goes on a new line after the last setting, using that file's indentation and
// CR LF ending, or after a comment that only looks like windowsSettings. A self-closing element is
// expanded. An existing entry keeps its own xmlns attribute, and only its text changes.
TEST(Manifest, ActiveCodePageGoesIntoTheApplicationSettingsOfAsmV3) {
    struct Case {
        const char* what;
        std::string oldValue, before, after;
    } cases[] = {
        {"no application element; the compatibility one has another namespace", "",
         "<?xml version=\"1.0\"?>\n<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
         "  <compatibility xmlns=\"urn:schemas-microsoft-com:compatibility.v1\">\n"
         "    <application><supportedOS Id=\"{x}\"/></application>\n  </compatibility>\n</assembly>\n",
         "<?xml version=\"1.0\"?>\n<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
         "  <compatibility xmlns=\"urn:schemas-microsoft-com:compatibility.v1\">\n"
         "    <application><supportedOS Id=\"{x}\"/></application>\n  </compatibility>\n"
         "  <application xmlns=\"urn:schemas-microsoft-com:asm.v3\">\n    <windowsSettings>\n      " + kEntry +
             "\n    </windowsSettings>\n  </application>\n</assembly>\n"},
        {"prefixed application with other settings, CR LF lines", "",
         "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" xmlns:asmv3=\"urn:schemas-microsoft-com:asm.v3\">\r\n"
         "  <asmv3:application>\r\n    <asmv3:windowsSettings>\r\n"
         "      <dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true</dpiAware>\r\n"
         "    </asmv3:windowsSettings>\r\n  </asmv3:application>\r\n</assembly>",
         "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" xmlns:asmv3=\"urn:schemas-microsoft-com:asm.v3\">\r\n"
         "  <asmv3:application>\r\n    <asmv3:windowsSettings>\r\n"
         "      <dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true</dpiAware>\r\n"
         "      " + kEntry + "\r\n    </asmv3:windowsSettings>\r\n  </asmv3:application>\r\n</assembly>"},
        {"application without windowsSettings, all on one line, after one of the wrong namespace", "",
         "<assembly xmlns='urn:schemas-microsoft-com:asm.v1'><application><windowsSettings/></application>"
         "<application xmlns='urn:schemas-microsoft-com:asm.v3'><!-- <windowsSettings/> --></application></assembly>",
         "<assembly xmlns='urn:schemas-microsoft-com:asm.v1'><application><windowsSettings/></application>"
         "<application xmlns='urn:schemas-microsoft-com:asm.v3'>"
         "<!-- <windowsSettings/> --><windowsSettings xmlns=\"urn:schemas-microsoft-com:asm.v3\">" + kEntry +
             "</windowsSettings></application></assembly>"},
        {"empty windowsSettings", "",
         "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\"><application xmlns=\"urn:schemas-microsoft-com:asm.v3\">"
         "<windowsSettings /></application></assembly>",
         "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\"><application xmlns=\"urn:schemas-microsoft-com:asm.v3\">"
         "<windowsSettings>" + kEntry + "</windowsSettings></application></assembly>"},
        {"another code page already set", "Legacy",
         "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\"><application xmlns=\"urn:schemas-microsoft-com:asm.v3\">"
         "<windowsSettings><activeCodePage xmlns=\"x\"> Legacy </activeCodePage></windowsSettings></application>"
         "</assembly>",
         "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\"><application xmlns=\"urn:schemas-microsoft-com:asm.v3\">"
         "<windowsSettings><activeCodePage xmlns=\"x\">UTF-8</activeCodePage></windowsSettings></application>"
         "</assembly>"},
        {"an empty code page entry", "",
         "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\"><application xmlns=\"urn:schemas-microsoft-com:asm.v3\">"
         "<windowsSettings><activeCodePage xmlns=\"x\" /></windowsSettings></application></assembly>",
         "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\"><application xmlns=\"urn:schemas-microsoft-com:asm.v3\">"
         "<windowsSettings><activeCodePage xmlns=\"x\">UTF-8</activeCodePage></windowsSettings></application>"
         "</assembly>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // In the Legacy case the element text is " Legacy ", so expecting "Legacy" shows that the
        // reader trims blanks around the value.
        EXPECT_EQ(FindWindowsSetting(c.before, kActiveCodePage), c.oldValue);
        const std::string after = SetUtf8(c.before);
        // Compared byte for byte, so quote style, line endings and everything outside the edited
        // element must come through unchanged.
        EXPECT_EQ(after, c.after);
        EXPECT_EQ(FindWindowsSetting(after, kActiveCodePage), "UTF-8");
        EXPECT_EQ(SetUtf8(after), after);  // setting it again changes nothing
    }
}

// Each text breaks the XML or manifest rules in one way: empty text, no element, an unclosed root,
// mismatched end tags, an undeclared prefix, unquoted or unterminated attribute values, attributes
// with no blank between them, a DOCTYPE declaring an entity, two roots, an unterminated comment, a
// root outside the manifest namespace, or a cut-off tag. Both the setter and the reader must throw
// EPeError for every one.
TEST(Manifest, UnreadableManifestsAreRefused) {
    const char* cases[] = {
        "",
        "just text",
        "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\">",
        "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\"></application>",
        "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\"><a></b></assembly>",
        "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\"><x:application/></assembly>",
        "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" a=unquoted/>",
        "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" a=\"open/>",
        "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\"a=\"1\"/>",
        "<!DOCTYPE assembly [<!ENTITY e \"x\">]><assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\"/>",
        "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\"/><assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\"/>",
        "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\"><!-- open </assembly>",
        "<assembly/>",  // not the manifest namespace
        "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\"><",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_THROW(SetUtf8(text), EPeError);
        EXPECT_THROW(FindWindowsSetting(text, kActiveCodePage), EPeError);
    }
}

// Works on a whole PE image. MakeMiniPe gives a program with no manifest, so the reader reports
// empty and SetUtf8CodePage has to create the manifest resource itself.
TEST(Manifest, ProgramGetsTheEntryInItsManifestOrANewOne) {
    TPeFile pe(test::MakeMiniPe());
    EXPECT_EQ(ActiveCodePage(pe), "");
    SetUtf8CodePage(pe);
    EXPECT_EQ(ActiveCodePage(pe), "UTF-8");

    // An existing manifest keeps its language and its other entries.
    const std::string manifest =
        "\xEF\xBB\xBF<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\"><description>Tool</description></assembly>";
    // Language 1033 and a UTF-8 byte order mark are set here so the test can check that the edit
    // keeps both.
    pe.Set(TResId::Id(kRtManifest), TResId::Id(kManifestId), 1033,
           std::vector<uint8_t>(manifest.begin(), manifest.end()));
    SetUtf8CodePage(pe);
    // Saving and parsing again checks what actually lands in the file, not just the in-memory
    // resource table.
    TPeFile saved(pe.Save());
    const TResource* edited = saved.Find(TResId::Id(kRtManifest), TResId::Id(kManifestId));
    ASSERT_NE(edited, nullptr);
    EXPECT_EQ(edited->language, 1033);
    const std::string text(edited->data.begin(), edited->data.end());
    EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_NE(text.find("<description>Tool</description>"), std::string::npos);
    EXPECT_EQ(ActiveCodePage(saved), "UTF-8");

    // The explicit length of 10 keeps the embedded zero bytes, which a plain literal constructor
    // would stop at. The FF FE mark makes this UTF-16 text, which SetUtf8CodePage must refuse with
    // EPeError.
    const std::string utf16("\xFF\xFE<\0a\0/\0>\0", 10);
    pe.Set(TResId::Id(kRtManifest), TResId::Id(kManifestId), 0, std::vector<uint8_t>(utf16.begin(), utf16.end()));
    EXPECT_THROW(SetUtf8CodePage(pe), EPeError);
}
