/*
 * Writes the starter project of sxpack init into a folder: three fixed texts (a commented project
 * file, a licence and a sample readme), each with @NAME@ filled in by the product name.
 * ProductNameProblem guards the name, which the project text also uses as a folder name, and
 * DefaultProductName takes the name from the folder when none is given. WriteStarterProject checks
 * the name, then checks every target path before it creates anything, so a name problem or an
 * existing file stops it before any file is created.
 */
#include "tools/sxpack/StarterProject.h"

#include <filesystem>
#include <memory>

#include "base/Exceptions.h"
#include "base/Stream.h"
#include "install/ovUtils.h"

namespace sx::pack {

namespace stdfs = std::filesystem;

// It is the first entry of kStarterFiles, so its path is the first one that WriteStarterProject
// returns.
const char* const kStarterProjectFile = "setup.sxp";

namespace {

// "@NAME@" stands for the product name.
const char* const kProjectText =
    R"(; The setup program of @NAME@: a project file of sxpack, made by sxpack init.
; Build it with:   sxpack build setup.sxp   (writes setup.exe beside it)
;
; project-file.md (in docs/ of the sources, in /usr/share/doc/sxsetup/ of
; the package) describes every section and key. Paths here are relative to
; this file; the macros <ProgramFilesDir>, <CommonFilesDir>, <WindowsDir>,
; <SystemDir>, <TempDir> and <ThisDir> are expanded on the computer that the
; setup runs on. Lines that start with ";" are comments: remove the ";" of a
; key to use it.

[Setup]
; The setup program to build on; without it sxpack finds its own.
;Stub=sxsetup.exe
; An .ico file for the setup program.
;Icon=setup.ico
; A password of 1 to 127 characters: the setup asks for it, and every file
; is enciphered under it.
;Password=
; The folder offered for the files of Target (see [Folders]).
DefaultFolder=<ProgramFilesDir>\@NAME@
; What runs when the files are in place: Notepad shows the readme.
Command=<WindowsDir>\notepad.exe
CommandParams="<ProgramFilesDir>\@NAME@\readme.txt"
; Every installed file gets this date and time.
;FileTime=2024-06-01 12:00:00

[Options]
; Offer DefaultFolder; with AskFolder=yes the user may choose another
; folder for the files of Target.
UseDefaultFolder=yes
AskFolder=no
; Run Command at the end (WaitForCommand=yes: wait until it ends).
RunAfterExtract=yes
; Write an uninstall record (see [Uninstall]).
WriteUninstall=yes
; yes: no questions and no notices; messages go to the log C:\setup.log
; (the setup program's name with .log) and the exit code tells the result.
Silent=no

[Texts]
ProductName=@NAME@
SetupName=@NAME@ Setup
WelcomeCaption=Welcome to <ProductName>
WelcomeText=This installs <ProductName> on your computer.\n\nClick Yes to continue.
; The licence that the user must accept; without this line there is none.
LicenseFile=licence.txt

[Folders]
; NAME=PATH: the folders that files go to. "Target" needs no line: it is
; the folder that the user chose (or DefaultFolder).
app=<ProgramFilesDir>\@NAME@

[Files]
; PATTERN=FOLDER: every file below the folder files goes to the folder app,
; in subfolders as below files. Add the files of your product there.
files\**=app

[Uninstall]
; The folders whose files the uninstall record lists, and where it is kept.
Folders=app
Folder=<ProgramFilesDir>\@NAME@

[RemoveProducts]
; The uninstall names of older products that the setup offers to remove.
;@NAME@ 0.9

[Version]
; The version information of the setup program (the file's properties).
Version=1.0.0.0
;Company=
Description=@NAME@ Setup
;Copyright=
)";

// The project text names this file in LicenseFile=licence.txt, so the project builds with the
// licence as written.
const char* const kLicenceText =
    "Licence of @NAME@\r\n"
    "\r\n"
    "Replace this text with the licence of your product. The setup program\r\n"
    "shows it, and goes on only when the user accepts it.\r\n";

// Written to files/, which the project's [Files] line files\**=app packs; CommandParams then opens
// the installed copy with Notepad.
const char* const kReadmeText =
    "@NAME@\r\n"
    "\r\n"
    "The setup program of @NAME@ installed this file. Everything in the\r\n"
    "folder files of the project goes into the setup program: put the files of\r\n"
    "your product there.\r\n";

// One file of the starter project: where it goes and its text before @NAME@ is replaced.
struct TStarterFile {
    const char* path;  // inside the project folder
    const char* text;
};

// The order matters: WriteStarterProject pairs paths[i] with kStarterFiles[i].text by index.
const TStarterFile kStarterFiles[] = {
    {kStarterProjectFile, kProjectText},
    {"licence.txt", kLicenceText},
    {"files/readme.txt", kReadmeText},
};

}  // namespace

// Checks length, then each byte, then the ends, and returns the first problem found. The length
// counts bytes, not characters. Examples: "A/B" fails the byte check and "My App." fails the end
// check.
std::string ProductNameProblem(const std::string& name) {
    if (name.empty() || name.size() > 100) return "a product name has 1 to 100 characters";
    // c is unsigned, so bytes from 0x80 up are neither control characters nor forbidden, and names
    // in UTF-8 pass.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || std::string("\\/:*?\"<>|").find(static_cast<char>(c)) != std::string::npos)
            return "a product name names a folder too: no \\ / : * ? \" < > | and no control characters";
    if (name.front() == ' ' || name.back() == ' ' || name.back() == '.')
        return "a product name names a folder too: no space at its start or end, no dot at its end";
    return "";
}

std::string DefaultProductName(const std::string& folder) {
    std::error_code error;
    // absolute() then weakly_canonical() resolves "." and ".." and the parts that exist. If either
    // fails, the path is only normalised lexically.
    stdfs::path path = stdfs::weakly_canonical(stdfs::absolute(folder, error), error);
    if (error) path = stdfs::absolute(folder, error).lexically_normal();
    // A path ending in a separator, such as "/work/app/", has no filename; its parent "/work/app"
    // gives "app". A root folder gives an empty name, which ProductNameProblem then rejects.
    if (!path.has_filename()) path = path.parent_path();
    return path.filename().string();
}

std::vector<std::string> WriteStarterProject(const std::string& folder, const std::string& productName) {
    const std::string problem = ProductNameProblem(productName);
    if (!problem.empty()) throw Exception("unusable product name \"" + productName + "\": " + problem);
    std::vector<std::string> paths, existing;
    for (const TStarterFile& file : kStarterFiles) {
        // make_preferred gives the platform's separator, both in the messages and in the returned
        // paths.
        paths.push_back((stdfs::path(folder) / file.path).make_preferred().string());
        std::error_code error;
        // If exists() reports an error, the path counts as present, so a place that cannot be
        // examined stops the write.
        if (stdfs::exists(paths.back(), error) || error) existing.push_back(paths.back());
    }
    // Every conflict is listed, joined with ", ", before any folder or file is made.
    if (!existing.empty()) {
        std::string list;
        for (const std::string& path : existing) list += (list.empty() ? "" : ", ") + path;
        throw Exception("not overwriting what is there: " + list + "; nothing written");
    }
    for (size_t i = 0; i < paths.size(); ++i) {
        std::error_code error;
        // This makes both the project folder and files/ as needed; a folder that already exists is
        // not an error.
        stdfs::create_directories(stdfs::path(paths[i]).parent_path(), error);
        if (error) throw Exception("cannot create the folder of " + paths[i] + ": " + error.message());
        // CreateNew: a file that appeared since the check is not overwritten.
        std::unique_ptr<TFileStream> file = TFileStream::TryOpen(paths[i], fs::OpenMode::CreateNew);
        // If this fails, files written in earlier rounds of the loop stay in place; only the check
        // above writes nothing.
        if (!file) throw Exception("cannot create " + paths[i]);
        const std::string text = ReplaceAll(kStarterFiles[i].text, "@NAME@", productName);
        file->WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
    }
    return paths;
}

}  // namespace sx::pack
