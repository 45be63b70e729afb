/*
 * Parses the manifest text once into a flat list of elements that record byte offsets into the
 * text, a parent index and the namespaces in scope, and then works on that list. FindSetting
 * follows assembly, application and windowsSettings by index down to the named setting.
 * FindWindowsSetting cuts out the text between that setting's tags. SetWindowsSetting splices new
 * bytes into the original text at the recorded offsets, so every byte outside the edit is copied
 * unchanged. ActiveCodePage and SetUtf8CodePage apply this to RT_MANIFEST resource 1 of a TPeFile.
 */
#include "pe/Manifest.h"

#include <map>
#include <vector>

#include "base/TextEncoding.h"

namespace sx {

namespace {

// Every parse error ends here, so callers go on without checking a result.
[[noreturn]] void Fail(const std::string& what) { throw EPeError("The program's manifest is not readable XML: " + what); }

// One element of the manifest, by byte offsets into its text.
struct Element {
    // Matched byte for byte against the name of the end tag, so the prefix must agree as well.
    std::string qualifiedName;  // as written, with its prefix
    std::string localName;
    std::string namespaceUri;
    size_t start = 0;          // '<' of the start tag
    size_t startTagEnd = 0;    // just after the start tag's '>'
    size_t endTagStart = 0;    // '<' of the end tag (startTagEnd when self-closing)
    size_t end = 0;            // just after the element
    bool selfClosing = false;
    // Index of the enclosing element in the reader's list, -1 for the root; a parent's index is
    // always smaller than its children's, because the parent is stored first.
    int parent = -1;
    // Copied from the parent and then updated by this element's own xmlns attributes, so each
    // element carries the whole map it needs.
    std::map<std::string, std::string> namespaces;  // prefix ("" default) -> URI in scope
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// Any other byte, non-ASCII bytes included, counts as part of a name; names are not checked
// against the XML name rules.
bool IsNameChar(char c) { return !IsBlank(c) && c != '<' && c != '>' && c != '/' && c != '=' && c != '"' && c != '\''; }

class Reader {
public:
    explicit Reader(const std::string& text) : text_(text) {}

    // Elements come out in the order of their start tags, so index 0 is the root and a parent
    // always comes before its children. The list is moved out, so each Reader serves one Read.
    std::vector<Element> Read() {
        // Starts past a leading UTF-8 byte order mark, taken as the offset within the text of the
        // view that WithoutUtf8Bom returns.
        size_t at = WithoutUtf8Bom(text_).data() - text_.data();
        // Character data between markup is skipped by jumping to the next '<'; StartTag consumes
        // attribute values whole, so a '<' inside quotes is never taken for markup.
        while ((at = text_.find('<', at)) != std::string::npos) {
            // The longer tokens are tested before the bare "<!", which is left to catch document
            // type declarations.
            if (Starts(at, "<?")) at = After(at, "?>");
            else if (Starts(at, "<!--")) at = After(at, "-->");
            else if (Starts(at, "<![CDATA[")) at = After(at, "]]>");
            else if (Starts(at, "<!")) Fail("a document type declaration");
            else if (Starts(at, "</")) at = EndTag(at);
            else at = StartTag(at);
        }
        // The text ran out while an element was still open.
        if (!open_.empty()) Fail("<" + elements_[open_.back()].qualifiedName + "> is not closed");
        if (elements_.empty()) Fail("no element");
        return std::move(elements_);
    }

private:
    // std::string::compare shortens the compared length at the end of the text, so a token near
    // the end simply fails to match.
    bool Starts(size_t at, const char* token) const { return text_.compare(at, std::char_traits<char>::length(token), token) == 0; }

    size_t After(size_t at, const char* token) const {
        const size_t found = text_.find(token, at);
        if (found == std::string::npos) Fail(std::string("no closing ") + token);
        return found + std::char_traits<char>::length(token);
    }

    size_t SkipBlanks(size_t at) const {
        while (at < text_.size() && IsBlank(text_[at])) ++at;
        return at;
    }

    // Advances at past the name. For example, with at on the 'a' of "<assembly xmlns=..." it
    // returns "assembly" and leaves at on the blank, 8 bytes further on.
    std::string Name(size_t& at) const {
        const size_t first = at;
        while (at < text_.size() && IsNameChar(text_[at])) ++at;
        if (at == first) Fail("a name is missing at offset " + std::to_string(first));
        return text_.substr(first, at - first);
    }

    // Reads one start tag and its attributes, records the element, and returns the offset just
    // past its '>' or "/>".
    size_t StartTag(size_t at) {
        Element element;
        element.start = at;
        element.parent = open_.empty() ? -1 : open_.back();
        // A start tag with nothing open after the root has already closed would be a second root.
        if (element.parent < 0 && !elements_.empty()) Fail("more than one root element");
        // The inherited map is in place before the attributes add to it, and the prefix is
        // resolved only after all attributes are read, so a tag may declare the namespace of its
        // own prefix.
        if (element.parent >= 0) element.namespaces = elements_[static_cast<size_t>(element.parent)].namespaces;
        ++at;
        element.qualifiedName = Name(at);
        for (;;) {
            // before lets the loop tell whether any blank came before the next attribute; for
            // example a="1"b="2" fails below.
            const size_t before = at;
            at = SkipBlanks(at);
            if (at >= text_.size()) Fail("<" + element.qualifiedName + " is cut off");
            if (text_[at] == '>' || Starts(at, "/>")) break;
            if (at == before) Fail("attributes of <" + element.qualifiedName + "> run together");
            const std::string attribute = Name(at);
            at = SkipBlanks(at);
            if (at >= text_.size() || text_[at] != '=') Fail("attribute " + attribute + " has no value");
            at = SkipBlanks(at + 1);
            if (at >= text_.size() || (text_[at] != '"' && text_[at] != '\'')) Fail("attribute " + attribute + " is not quoted");
            // The value ends at the next quote of the same kind, so the other kind may appear
            // inside it; entities are left as written.
            const size_t close = text_.find(text_[at], at + 1);
            if (close == std::string::npos) Fail("attribute " + attribute + " is not closed");
            const std::string value = text_.substr(at + 1, close - at - 1);
            at = close + 1;
            // Only namespace declarations are kept; other attributes are checked for form and then
            // dropped.
            if (attribute == "xmlns") element.namespaces[""] = value;
            else if (attribute.compare(0, 6, "xmlns:") == 0) element.namespaces[attribute.substr(6)] = value;
        }
        // The loop stops only on '>' or on the '/' of "/>".
        element.selfClosing = text_[at] == '/';
        at += element.selfClosing ? 2 : 1;
        element.startTagEnd = at;
        const size_t colon = element.qualifiedName.find(':');
        const std::string prefix = colon == std::string::npos ? "" : element.qualifiedName.substr(0, colon);
        element.localName = colon == std::string::npos ? element.qualifiedName : element.qualifiedName.substr(colon + 1);
        // An unprefixed name with no default namespace in scope keeps an empty namespaceUri; a
        // prefix that is not declared is an error.
        auto uri = element.namespaces.find(prefix);
        if (uri != element.namespaces.end()) element.namespaceUri = uri->second;
        else if (!prefix.empty()) Fail("namespace prefix " + prefix + " is not declared");
        // A self-closing element has no content, so both end offsets equal startTagEnd. Any other
        // element stays on open_ until its end tag arrives.
        if (element.selfClosing) {
            element.endTagStart = element.end = at;
        } else {
            open_.push_back(static_cast<int>(elements_.size()));
        }
        elements_.push_back(std::move(element));
        return at;
    }

    // Closes only the innermost open element, matched by the name as written: "</a:x>" does not
    // close "<b:x>", even when both prefixes name one URI.
    size_t EndTag(size_t at) {
        const size_t start = at;
        at += 2;
        const std::string name = Name(at);
        at = SkipBlanks(at);
        if (at >= text_.size() || text_[at] != '>') Fail("</" + name + " is cut off");
        if (open_.empty() || elements_[static_cast<size_t>(open_.back())].qualifiedName != name)
            Fail("</" + name + "> closes no open element");
        Element& element = elements_[static_cast<size_t>(open_.back())];
        open_.pop_back();
        element.endTagStart = start;
        element.end = at + 1;
        return at + 1;
    }

    const std::string& text_;
    std::vector<Element> elements_;
    std::vector<int> open_;
};

// The first child of parent with that local name (and namespace, unless
// anyNamespace), or -1.
int Child(const std::vector<Element>& elements, int parent, const std::string& localName, const char* namespaceUri) {
    // Scans the whole list in document order; a null namespaceUri accepts any namespace.
    for (size_t i = 0; i < elements.size(); ++i)
        if (elements[i].parent == parent && elements[i].localName == localName &&
            (!namespaceUri || elements[i].namespaceUri == namespaceUri))
            return static_cast<int>(i);
    return -1;
}

// Element indexes for each level of the path; a level stays -1 when it, or any level above it, is
// missing.
struct Path {
    int application = -1, windowsSettings = -1, setting = -1;
};

Path FindSetting(const std::vector<Element>& elements, const std::string& name) {
    // The root must be assembly in the asm.v1 namespace; a manifest without it is refused even
    // when only reading.
    if (elements[0].localName != "assembly" || elements[0].namespaceUri != kManifestNamespace)
        throw EPeError("The program's manifest has no <assembly> element of namespace " +
                       std::string(kManifestNamespace));
    Path path;
    path.application = Child(elements, 0, "application", kApplicationNamespace);
    if (path.application >= 0)
        path.windowsSettings = Child(elements, path.application, "windowsSettings", kApplicationNamespace);
    // The setting itself is matched by local name alone, in any namespace.
    if (path.windowsSettings >= 0) path.setting = Child(elements, path.windowsSettings, name, nullptr);
    return path;
}

// Only '&', '<' and '>' are replaced, because the value is always written as element content and
// never inside an attribute.
std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    return out;
}

// The start tag of a self-closing element as an opening tag.
std::string OpeningTag(const std::string& text, const Element& element) {
    // startTagEnd minus 2 is the '/' of "/>", and the blanks before it are dropped; for example
    // "<x a='1' />" becomes "<x a='1'>".
    size_t close = element.startTagEnd - 2;  // the "/>"
    while (close > element.start && IsBlank(text[close - 1])) --close;
    return text.substr(element.start, close - element.start) + ">";
}

// Inserts lines (each one element's line, indented by two blanks per level
// already) as the last children of parent, indented one level deeper than
// the parent's end tag when that tag stands on a line of its own.
std::string InsertChildren(const std::string& text, const Element& parent, const std::vector<std::string>& lines) {
    // New line breaks follow the manifest: CR LF if the text holds one anywhere, otherwise LF.
    const std::string newline = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    // A self-closing parent is rewritten as an opening tag, then the lines joined without their
    // indentation, then an end tag.
    if (parent.selfClosing) {
        std::string inner;
        for (const std::string& line : lines) inner += line.substr(line.find_first_not_of(' '));
        return text.substr(0, parent.start) + OpeningTag(text, parent) + inner + "</" + parent.qualifiedName + ">" +
               text.substr(parent.end);
    }
    // Walks back over blanks before the end tag; ownLine holds when only blanks stand between the
    // tag and the previous line break.
    size_t lineStart = parent.endTagStart;
    while (lineStart > 0 && (text[lineStart - 1] == ' ' || text[lineStart - 1] == '\t')) --lineStart;
    const bool ownLine = lineStart == 0 || text[lineStart - 1] == '\n';
    std::string insert;
    if (ownLine) {
        // Reuses the end tag's indentation. For example, with "  </windowsSettings>" each line
        // goes in at those two blanks plus two more, and the end tag gets a fresh line with its
        // two blanks. The first line needs no newline, because the old indentation already comes
        // before the insert point.
        const std::string indent = text.substr(lineStart, parent.endTagStart - lineStart);
        for (size_t i = 0; i < lines.size(); ++i) insert += (i ? newline + indent : std::string()) + "  " + lines[i];
        insert += newline + indent;
    } else {
        // When the end tag shares its line with other text, the lines go in inline, with their
        // leading blanks removed.
        for (const std::string& line : lines) insert += line.substr(line.find_first_not_of(' '));
    }
    return text.substr(0, parent.endTagStart) + insert + text.substr(parent.endTagStart);
}

}  // namespace

// The value is the raw text between the tags, with entities left as written; a self-closing or
// blank setting gives an empty string.
std::string FindWindowsSetting(const std::string& manifest, const std::string& name) {
    const std::vector<Element> elements = Reader(manifest).Read();
    const Path path = FindSetting(elements, name);
    if (path.setting < 0) return std::string();
    const Element& setting = elements[static_cast<size_t>(path.setting)];
    std::string value = manifest.substr(setting.startTagEnd, setting.endTagStart - setting.startTagEnd);
    const size_t first = value.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    return value.substr(first, value.find_last_not_of(" \t\r\n") - first + 1);
}

std::string SetWindowsSetting(const std::string& manifest, const std::string& name,
                              const std::string& settingNamespace, const std::string& value) {
    const std::vector<Element> elements = Reader(manifest).Read();
    const Path path = FindSetting(elements, name);
    // The entry declares its own default namespace, so it lands in settingNamespace whatever
    // default is in scope where it is inserted.
    const std::string entry = "<" + name + " xmlns=\"" + settingNamespace + "\">" + Escape(value) + "</" + name + ">";
    // An existing setting keeps its tag, prefix and namespace as written; only its content is
    // replaced, including any children and comments it holds.
    if (path.setting >= 0) {
        const Element& setting = elements[static_cast<size_t>(path.setting)];
        if (setting.selfClosing)
            return manifest.substr(0, setting.start) + OpeningTag(manifest, setting) + Escape(value) + "</" +
                   setting.qualifiedName + ">" + manifest.substr(setting.end);
        return manifest.substr(0, setting.startTagEnd) + Escape(value) + manifest.substr(setting.endTagStart);
    }
    if (path.windowsSettings >= 0)
        return InsertChildren(manifest, elements[static_cast<size_t>(path.windowsSettings)], {entry});
    // Under an existing application, the new windowsSettings declares asm.v3 itself, because the
    // application's default namespace may differ.
    const std::string settingsOpen = std::string("<windowsSettings xmlns=\"") + kApplicationNamespace + "\">";
    if (path.application >= 0)
        return InsertChildren(manifest, elements[static_cast<size_t>(path.application)],
                              {settingsOpen, "  " + entry, "</windowsSettings>"});
    // With neither element present, application is added as the root's last child. windowsSettings
    // inherits its asm.v3 default, and the lines carry two blanks per level, as InsertChildren
    // expects.
    return InsertChildren(manifest, elements[0],
                          {std::string("<application xmlns=\"") + kApplicationNamespace + "\">", "  <windowsSettings>",
                           "    " + entry, "  </windowsSettings>", "</application>"});
}

// The resource bytes are taken as text just as they are; a malformed manifest raises EPeError.
std::string ActiveCodePage(const TPeFile& pe) {
    const TResource* manifest = pe.Find(TResId::Id(kRtManifest), TResId::Id(kManifestId));
    if (!manifest) return std::string();
    return FindWindowsSetting(std::string(manifest->data.begin(), manifest->data.end()), kActiveCodePage);
}

void SetUtf8CodePage(TPeFile& pe) {
    const TResource* found = pe.Find(TResId::Id(kRtManifest), TResId::Id(kManifestId));
    // This manifest is used when the program has none, and it gets language 0.
    std::string manifest = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n") +
                           "<assembly xmlns=\"" + kManifestNamespace + "\" manifestVersion=\"1.0\">\n</assembly>\n";
    uint16_t language = 0;
    if (found) {
        manifest.assign(found->data.begin(), found->data.end());
        // An existing manifest keeps its language; only its bytes change.
        language = found->language;
        if (!IsValidUtf8(manifest)) throw EPeError("The program's manifest is not UTF-8 text");
    }
    manifest = SetWindowsSetting(manifest, kActiveCodePage, kWindowsSettings2019Namespace, "UTF-8");
    // Set replaces every language of resource 1 with this one entry.
    pe.Set(TResId::Id(kRtManifest), TResId::Id(kManifestId), language,
           std::vector<uint8_t>(manifest.begin(), manifest.end()));
}

}  // namespace sx
