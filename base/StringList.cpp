/*
 * Keeps the lines as a vector of text and object pairs, and every indexed access goes through
 * CheckIndex. The INI-style calls are built on one scan for the first '=' of a line. Text and
 * SetText join the lines into one CR LF string and split it back. Loading gathers the stream's
 * bytes in a TMemoryStream before SetText splits them, and saving writes the joined text with
 * WriteBuffer.
 */
#include "base/StringList.h"

#include <algorithm>

#include "base/Exceptions.h"
#include "base/Stream.h"

namespace sx {

// Only A-Z and a-z shift by 32 ('A', 65, becomes 'a', 97); bytes of 0x80 and above stay as they
// are, so accented letters in any code page compare case-sensitively.
static char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
static char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool SameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

std::string LowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), AsciiLower);
    return text;
}

std::string UpperCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), AsciiUpper);
    return text;
}

void TStringList::CheckIndex(int index) const {
    if (index < 0 || index >= Count()) throw Exception("List index out of bounds (" + std::to_string(index) + ")");
}

const std::string& TStringList::operator[](int index) const {
    CheckIndex(index);
    return items_[static_cast<size_t>(index)].text;
}

void TStringList::Put(int index, const std::string& text) {
    CheckIndex(index);
    items_[static_cast<size_t>(index)].text = text;
}

// The raw pointer stays valid only while some shared_ptr, in this list or elsewhere, keeps the
// object alive.
TObject* TStringList::Objects(int index) const { return ObjectRef(index).get(); }

std::shared_ptr<TObject> TStringList::ObjectRef(int index) const {
    CheckIndex(index);
    return items_[static_cast<size_t>(index)].object;
}

int TStringList::Add(const std::string& text) { return AddObject(text, nullptr); }

int TStringList::AddObject(const std::string& text, std::shared_ptr<TObject> object) {
    items_.push_back({text, std::move(object)});
    return Count() - 1;
}

void TStringList::Insert(int index, const std::string& text) {
    // Count() itself is allowed so that Insert can append; any other index must name an existing
    // line.
    if (index != Count()) CheckIndex(index);
    items_.insert(items_.begin() + index, Item{text, nullptr});
}

void TStringList::Delete(int index) {
    CheckIndex(index);
    items_.erase(items_.begin() + index);
}

void TStringList::AddStrings(const TStringList& other) {
    // Items are copied with their shared_ptr, so both lists then share the same attached objects.
    for (const Item& item : other.items_) items_.push_back(item);
}

int TStringList::IndexOf(const std::string& text) const {
    for (int i = 0; i < Count(); ++i)
        if (SameText(items_[static_cast<size_t>(i)].text, text)) return i;
    return -1;
}

std::string TStringList::Text() const {
    std::string text;
    for (const Item& item : items_) {
        text += item.text;
        text += "\r\n";
    }
    return text;
}

void TStringList::SetText(const std::string& text) {
    items_.clear();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            Add(text.substr(start));
            break;
        }
        Add(text.substr(start, end - start));
        // A CR directly followed by LF is one break and skips two bytes, while a lone CR or LF
        // skips one. So "a CR LF b CR c LF" gives a, b, c, and two LFs alone give two empty lines,
        // because each break ends the line before it.
        start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
}

std::string TStringList::Names(int index) const {
    const std::string& line = (*this)[index];
    // Only the first '=' splits, so "a=b=c" has name "a" and value "b=c"; a line without '=' has
    // an empty name and an empty value.
    size_t equals = line.find('=');
    return equals == std::string::npos ? std::string() : line.substr(0, equals);
}

std::string TStringList::ValueFromIndex(int index) const {
    const std::string& line = (*this)[index];
    size_t equals = line.find('=');
    return equals == std::string::npos ? std::string() : line.substr(equals + 1);
}

int TStringList::IndexOfName(const std::string& name) const {
    for (int i = 0; i < Count(); ++i) {
        const std::string& line = items_[static_cast<size_t>(i)].text;
        size_t equals = line.find('=');
        if (equals != std::string::npos && SameText(line.substr(0, equals), name)) return i;
    }
    return -1;
}

std::string TStringList::Values(const std::string& name) const {
    int index = IndexOfName(name);
    return index < 0 ? std::string() : ValueFromIndex(index);
}

void TStringList::SetValue(const std::string& name, const std::string& value) {
    int index = IndexOfName(name);
    // An empty value cannot be stored: it removes the first matching line, or does nothing when
    // there is none.
    if (value.empty()) {
        if (index >= 0) Delete(index);
    } else if (index >= 0) {
        Put(index, name + "=" + value);
    } else {
        Add(name + "=" + value);
    }
}

void TStringList::LoadFromStream(TStream& stream) {
    TMemoryStream memory;
    memory.LoadFromStream(stream);
    SetText(std::string(memory.Bytes().begin(), memory.Bytes().end()));
}

void TStringList::LoadFromFile(const std::string& fileName) {
    TFileStream file(fileName, fs::OpenMode::Read);
    LoadFromStream(file);
}

void TStringList::SaveToStream(TStream& stream) const {
    std::string text = Text();
    // WriteBuffer takes a 32-bit count, so longer text is refused before the narrowing cast.
    if (text.size() > static_cast<size_t>(INT32_MAX)) throw EWriteError();
    stream.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
}

void TStringList::SaveToFile(const std::string& fileName) const {
    TFileStream file(fileName, fs::OpenMode::Create);
    SaveToStream(file);
}

}  // namespace sx
