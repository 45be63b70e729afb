// An ordered list of 8-bit strings, each with an optional attached object,
// the general container of the system. It also reads and writes INI-style
// lines "name=value" and joins or splits its lines as one text.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace sx {

class TStream;

// Base of objects attached to list lines; copies of a list share them.
class TObject {
public:
    virtual ~TObject() = default;
};

// ASCII case-insensitive comparison, as used for names, keys and sections.
bool SameText(const std::string& a, const std::string& b);
std::string LowerCase(std::string text);
std::string UpperCase(std::string text);

class TStringList {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    bool Empty() const { return items_.empty(); }
    // Index checks: an index outside 0..Count()-1 raises Exception("List index out of bounds").
    const std::string& operator[](int index) const;
    const std::string& Strings(int index) const { return (*this)[index]; }
    void Put(int index, const std::string& text);
    TObject* Objects(int index) const;
    std::shared_ptr<TObject> ObjectRef(int index) const;

    int Add(const std::string& text);
    int AddObject(const std::string& text, std::shared_ptr<TObject> object);
    void Insert(int index, const std::string& text);  // index may equal Count()
    void Delete(int index);
    void Clear() { items_.clear(); }
    void AddStrings(const TStringList& other);

    // First line equal to text ignoring ASCII case, or -1.
    int IndexOf(const std::string& text) const;

    // All lines, each followed by CR LF. Setting splits at CR LF, LF or CR;
    // a final line break does not add an empty line.
    std::string Text() const;
    void SetText(const std::string& text);

    // INI-style access: the name is what stands before the first '='.
    std::string Names(int index) const;
    std::string ValueFromIndex(int index) const;
    int IndexOfName(const std::string& name) const;  // ignoring ASCII case
    std::string Values(const std::string& name) const;  // empty if missing
    // Replaces the value of the first line with that name, or appends a line;
    // an empty value removes the line.
    void SetValue(const std::string& name, const std::string& value);

    void LoadFromStream(TStream& stream);
    void LoadFromFile(const std::string& fileName);  // raises EFileError if it cannot open
    void SaveToStream(TStream& stream) const;
    void SaveToFile(const std::string& fileName) const;

private:
    struct Item {
        std::string text;
        std::shared_ptr<TObject> object;
    };
    void CheckIndex(int index) const;
    std::vector<Item> items_;
};

}  // namespace sx
