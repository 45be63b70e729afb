/*
 * Drives one extraction of a package. SetSourceFile picks the module that holds the package.
 * ReadPackage reads the header and texts and checks the checksum and text encoding. Welcome,
 * GetPassword and GetTargetFolder ask the user, or log and go on in a silent run. RunExtraction
 * runs ExtractFiles either directly or as the work of a progress dialog. ExtractFiles walks
 * Header->Files in package order and reads each file's stored data from the shared Stream. Every
 * record's data must be taken or skipped so that the stream stays at the next file.
 */
#include "setup/sxExtract.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "base/FileSystem.h"
#include "base/Stream.h"
#include "base/win32/ResourceStream.h"
#include "dialogs/sxDialogObj.h"
#include "dialogs/sxDialogs.h"
#include "dialogs/sxDialogsSL.h"
#include "install/ovUtilsWin.h"
#include "common/sxLog.h"
#include "common/sxShell.h"
#include "package/sxChecksum.h"

namespace sx {

namespace {

// The extraction is stretched so that the progress dialog stays visible.
constexpr int32_t kMinimumExtractionMs = 1200;
// The pause at 100 percent after a dialog-driven extraction that was not cancelled.
constexpr int32_t kFinalDisplayMs = 500;

// Rounds half to even, as progress positions are.
int MadeInteger(double value) { return static_cast<int>(std::nearbyint(value)); }

// Callback for ShowPasswordDlg. Data is the extractor that GetPassword passes as this, and an
// accepted password is stored by CheckPassword.
bool ValidatePassword(void* data, const std::string& password) {
    return static_cast<TSXExtractor*>(data)->CheckPassword(password);
}

}  // namespace

// Header has to exist before ReadHeader fills it. The default source is the running program, which
// OwnsSourceModule leaves unfreed.
TSXExtractor::TSXExtractor() : Header(std::make_unique<TSXHeaderSL>()) {
    SourceModule = ::GetModuleHandleA(nullptr);
}

TSXExtractor::~TSXExtractor() {
    if (OwnsSourceModule && SourceModule) ::FreeLibrary(SourceModule);
}

std::string CannotWriteMessage(const std::string& path) {
    // The path goes in after the line breaks are expanded, so a folder such
    // as "C:\new" keeps its backslash.
    return ReplaceAll(
        ExpandLineBreaks("Cannot write to file:\\n\"%s\"\\n\\nPossible reasons:\\n1. Disk is full or inaccessible."
                         "\\n2. The file is in use by system or another program.\\n3. Source data is corrupted.\\n\\n"
                         "TIP: If disk is accessible and has enough free \\nspace, try to restart your machine, then "
                         "try\\nagain. If the problem persists, please\\ncontact the product vendor."),
        "%s", path);
}

// A module without the encoding resource is Ansi and succeeds. A mark that is present but cannot
// be parsed gives false, which ReadPackage reports as an invalid format.
bool ReadEncodingMark(HMODULE module, TTextEncoding& encoding) {
    encoding = TTextEncoding::Ansi;
    if (!win::HasResource(module, kEncodingResource, RT_RCDATA)) return true;
    win::TResourceStream mark(module, kEncodingResource, RT_RCDATA);
    return ParseEncodingMark(mark.Memory(), static_cast<size_t>(mark.Size()), encoding);
}

void DecodeResourceToFile(HMODULE module, const std::string& resource, const std::string& path) {
    win::TResourceStream source(module, resource, RT_RCDATA);
    TFileStream destination(path, fs::OpenMode::Create);
    TFileInfo record;
    record.Compressed = 1;
    // Compressed set to 1 and an empty password let DecodeFile treat the resource as compressed
    // data, which it writes to path.
    DecodeFile(source, destination, std::string(), record);
}

// Only %d conversions with flags and a width are expanded, and %% becomes %. For example, "Setup
// %03d" with 7 gives "Setup 007". Any other % sequence writes a bare '%', and the loop then copies
// the characters after it as plain text.
std::string FormatNumbered(const std::string& format, int number) {
    std::string result;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            result += format[i];
            continue;
        }
        size_t end = i + 1;
        if (end < format.size() && format[end] == '%') {
            result += '%';
            i = end;
            continue;
        }
        while (end < format.size() && std::string("-+ 0#").find(format[end]) != std::string::npos) ++end;
        while (end < format.size() && end - i < 12 && format[end] >= '0' && format[end] <= '9') ++end;
        // A conversion spec of 12 or more characters up to the 'd', or one that does not end in
        // 'd', is not formatted.
        if (end < format.size() && format[end] == 'd' && end - i < 12) {
            char piece[64];
            // The substring runs from '%' to 'd', so number is its only argument. Output beyond 63
            // characters is cut by snprintf.
            std::snprintf(piece, sizeof piece, format.substr(i, end - i + 1).c_str(), number);
            result += piece;
            i = end;
        } else {
            result += '%';
        }
    }
    return result;
}

bool TSXExtractor::SetSourceFile(const std::string& path) {
    SourceFile = path;
    if (path.empty()) {
        SourceModule = ::GetModuleHandleA(nullptr);
        return true;
    }
    // Resources only: the file's code never runs.
    SourceModule = ::LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    OwnsSourceModule = SourceModule != nullptr;
    return OwnsSourceModule;
}

bool TSXExtractor::ReadHeader() {
    // PathMacroValue is handed to the header before the read.
    Header->MacroValue = PathMacroValue;
    try {
        // Header, file table, extension and texts, with every size, index
        // and name checked against what the package can hold.
        int64_t dataOffset = sx::ReadPackage(*Stream, *Header, Texts);
        // On success the stream stands at the first file's stored data, which ExtractFiles then
        // reads in order.
        Stream->SetPosition(dataOffset);
        return true;
    } catch (const EAbort&) {
        // EAbort passes through. Any other library exception means an unreadable package and gives
        // false.
        throw;
    } catch (const Exception&) {
        return false;
    }
}

std::string DamagedPackageMessage() {
    return ExpandLineBreaks(
        "The setup program is damaged and cannot be used.\\n\\nPossible reasons:\\n1. The download of the setup "
        "program was incomplete.\\n2. The disk that holds the setup program is damaged.\\n\\nPlease download or "
        "copy the setup program again.");
}

bool TSXExtractor::PackageMatchesItsChecksum() {
    auto* package = dynamic_cast<TReadOnlyMemoryStream*>(Stream);
    // The check runs only for a package held in memory and only when the checksum resource exists.
    // Any other package counts as matching.
    if (!package || !win::HasResource(SourceModule, kChecksumResource, RT_RCDATA)) return true;
    win::TResourceStream checksum(SourceModule, kChecksumResource, RT_RCDATA);
    return PackageMatchesChecksum(checksum.Memory(), static_cast<size_t>(checksum.Size()), package->Memory(),
                                  static_cast<size_t>(package->Size()));
}

bool TSXExtractor::ReadPackage(TStream& stream) {
    Stream = &stream;
    TTextEncoding encoding = TTextEncoding::Ansi;
    // Success needs the header to read and the texts to be non-empty. A failure is reported only
    // after the checksum test below.
    bool ok = ReadHeader() && !Texts.Text().empty();
    // A damaged package is named as such even when its header cannot be
    // read; whether the run is silent then comes from what was read.
    if (!PackageMatchesItsChecksum()) {
        if (Silent) AddLogEntry(8, "Initialization Code 258", DamagedPackageMessage());
        ::MessageBoxA(nullptr, DamagedPackageMessage().c_str(), kErrorCaption,
                      MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
        return false;
    }
    if (!ok || !ReadEncodingMark(SourceModule, encoding)) {
        if (Silent) AddLogEntry(8, "Initialization Code 258", "Error");
        ::MessageBoxA(nullptr, "Invalid file format.", kErrorCaption, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
        return false;
    }
    // The strings of a UTF-8 package are handed to the "A" functions as they
    // are: on a Windows that ignored the program's manifest entry they would
    // become garbled names.
    if (encoding == TTextEncoding::Utf8 && ::GetACP() != CP_UTF8) {
        if (Silent) AddLogEntry(8, "Initialization Code 258", kNeedsUtf8Windows);
        ::MessageBoxA(nullptr, ExpandLineBreaks(kNeedsUtf8Windows).c_str(), kErrorCaption,
                      MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
        return false;
    }
    return true;
}

// An empty welcome text, or one that is just ".", means no welcome. A silent run logs the text
// with severity 0 and goes on.
bool TSXExtractor::Welcome() {
    std::string text = ExpandLineBreaks(GetText(kTextWelcome));
    if (text.empty() || text == ".") return true;
    if (Silent) {
        AddLogEntry(0, "Welcome Message Code 259", text);
        return true;
    }
    return ::MessageBoxA(nullptr, text.c_str(), GetText(kTextWelcomeCaption).c_str(),
                         MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
}

bool TSXExtractor::GetPassword() {
    if (!Header->HasFlag(0, kFlag1PasswordProtected)) {
        // An unprotected package decodes with an empty password.
        Password.clear();
        return true;
    }
    // A command-line password is final: if it is wrong, there is no fallback to the dialog.
    if (Options.hasPassword) return AcceptCommandLinePassword();
    return ShowPasswordDlg(GetText(kTextPasswordCaption), GetText(kTextPasswordPrompt),
                           GetText(kTextPasswordInvalid), GetText(kTextOk), GetText(kTextCancel), this,
                           ValidatePassword);
}

bool TSXExtractor::AcceptCommandLinePassword() {
    if (Header->CheckPassword(Options.password)) {
        Password = Options.password;
        return true;
    }
    if (Silent) AddLogEntry(8, "Password Code 265", kWrongCommandLinePassword);
    ::MessageBoxA(nullptr, kWrongCommandLinePassword, kErrorCaption, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    return false;
}

bool TSXExtractor::CheckPassword(const std::string& password) {
    if (Header->CheckPassword(password)) {
        Password = password;
        return true;
    }
    ::MessageBeep(0);
    return false;
}

bool TSXExtractor::GetTargetFolder() {
    // Without the ask-folder flag, or in a silent run, TargetFolder is kept as it is.
    if (!Header->HasFlag(0, kFlag1AskFolder) || Silent) return true;
    // The folder dialog repeats until a folder is chosen. Answering Yes to the cancel question
    // ends the setup with false.
    for (;;) {
        PumpMessage();
        if (BrowseForFolder(nullptr, GetText(kTextBrowseCaption), GetText(kTextBrowsePrompt), TargetFolder,
                            GetText(kTextCancel), GetText(kTextOk)))
            break;
        if (::MessageBoxA(nullptr, GetText(kTextBrowseCancelQuestion).c_str(), GetText(kTextSetupName).c_str(),
                          MB_YESNO | MB_ICONQUESTION) == IDYES)
            return false;
    }
    // The trailing backslash lets the numbered subfolder name be appended directly.
    if (!TargetFolder.empty() && TargetFolder.back() != '\\') TargetFolder += '\\';
    const std::string& numbered = GetText(kTextNumberedFolder);
    if (Header->HasFlag(0, kFlag1NumberedFolder) && !numbered.empty()) {
        // Finds the first number whose folder does not exist yet. For example, with "Setup%d" and
        // Setup1 and Setup2 present, the target ends in "Setup3\". The count stops at 1000000.
        int n = 1;
        while (n < 1000000 && DirectoryExists(TargetFolder + FormatNumbered(numbered, n))) ++n;
        TargetFolder += FormatNumbered(numbered, n) + "\\";
    }
    return true;
}

bool TSXExtractor::RunExtraction() {
    if (Silent) {
        ExtractFiles(nullptr);
        return true;
    }
    // The dialog runs ExtractFiles as its work, and Execute's answer is the result.
    auto* dialog = new TProgressDlg(nullptr, GetText(kTextSetupName), GetText(kTextExtracting),
                                    GetText(kTextCancel), [this](TDialogObj* sender) {
                                        ExtractFiles(static_cast<TProgressDlg*>(sender));
                                    });
    return dialog->Execute();
}

std::string TSXExtractor::GetTargetPath(int index) {
    // Files are indexed in package order, which is also the order of the stored data in the
    // stream.
    return JoinPath(TargetFolder, Header->Files[static_cast<size_t>(index)]->Name);
}

bool TSXExtractor::PrepareFile(std::string& path, const TFileInfo&) {
    std::string folder = ExtractFileDir(path);
    // A folder that cannot be created throws EAbort, and ExtractFiles handles it as a failure of
    // this file. A false return here would make ExtractFiles skip the stored data.
    if (!folder.empty() && !ForceDirectories(folder)) throw EAbort();
    return true;
}

void TSXExtractor::FreeTarget(std::string& path) {
    // An existing target gets the archive attribute before it is reopened with Create.
    if (fs::FileExists(path)) fs::SetAttributes(path, fs::kAttrArchive);
}

void TSXExtractor::FileExtracted(const std::string&, const TFileInfo&) {}

std::unique_ptr<TStream> TSXExtractor::TakeStoredData(int32_t packedSize) {
    // For a memory package, the stored bytes are returned as a view into the same memory rather
    // than a copy, and the package moves past them. The view is valid only while that memory
    // lives.
    if (auto* memory = dynamic_cast<TReadOnlyMemoryStream*>(Stream)) {
        int64_t position = memory->Position();
        // A negative size or one that overruns the package raises EReadError, which ExtractFiles
        // treats as a failed file.
        if (packedSize < 0 || position + packedSize > memory->Size()) throw EReadError();
        memory->Seek(packedSize, kFromCurrent);
        return std::make_unique<TReadOnlyMemoryStream>(memory->Memory() + position, packedSize);
    }
    auto copy = std::make_unique<TMemoryStream>();
    copy->SetSize(packedSize);
    if (packedSize > 0) Stream->ReadBuffer(copy->Memory(), packedSize);
    return copy;
}

// Skipping keeps the stream at the start of the next file's data.
void TSXExtractor::SkipStoredData(int32_t packedSize) { Stream->Seek(packedSize, kFromCurrent); }

bool TSXExtractor::HandleFileError(const std::string& path, bool& ignore) {
    EnsuredFolder.clear();  // a retry creates the folder again if it is gone
    std::string message = CannotWriteMessage(path);
    ignore = false;
    if (Silent) AddLogEntry(8, "Setup Extract Files Code 261", message);
    // Once DataRead is set, the stored data has been consumed and a retry could not read it again.
    // Only OK and Cancel are offered then, and either one ends the extraction.
    UINT buttons = DataRead ? MB_OKCANCEL : MB_ABORTRETRYIGNORE;
    int answer = ::MessageBoxA(nullptr, message.c_str(), kErrorCaption, buttons | MB_ICONERROR | MB_SETFOREGROUND);
    if (answer == IDRETRY) return true;
    if (answer == IDIGNORE) {
        ignore = true;
        return false;
    }
    // Abort, OK or Cancel all stop the extraction.
    Cancelled = true;
    return false;
}

void TSXExtractor::ExtractFiles(TProgressDlg* dialog) {
    const int count = static_cast<int>(Header->Files.size());
    // A package without files goes straight to 100 percent.
    const double step = count > 0 ? 100.0 / count : 100.0;
    if (dialog) {
        dialog->SetProgress(MadeInteger(step / 2));
        PumpMessage();
    }
    const DWORD start = ::GetTickCount();
    Cancelled = false;
    int index = 0;
    // Index advances only after success or Ignore. A retry repeats the same file, which is offered
    // only while its data is still unread.
    while (index < count) {
        const TFileInfo& record = *Header->Files[static_cast<size_t>(index)];
        std::string path;
        try {
            if (dialog) PumpMessage();
            // Reset for each file so that HandleFileError and the Ignore path know whether this
            // file's stored bytes were taken.
            DataRead = false;
            path = GetTargetPath(index);
            if (!PrepareFile(path, record)) {
                SkipStoredData(record.PackedSize);
            } else {
                // Most targets do not exist yet: creating the file new saves
                // asking first (a costly lookup on some file systems). When
                // one is there, it is freed as usual and replaced.
                std::unique_ptr<TFileStream> target = TFileStream::TryOpen(path, fs::OpenMode::CreateNew);
                if (!target) {
                    FreeTarget(path);
                    target = std::make_unique<TFileStream>(path, fs::OpenMode::Create);
                }
                std::unique_ptr<TStream> stored = TakeStoredData(record.PackedSize);
                DataRead = true;
                Decoder.Decode(*stored, *target, Password, record);
            }
            if (dialog) {
                // A false answer from SetProgress means the user cancelled in the dialog.
                Cancelled = !dialog->SetProgress(MadeInteger((index + 1) * step));
                PumpMessage();
            }
            // Breaking here skips FileExtracted for the last written file.
            if (Cancelled) break;
            FileExtracted(path, record);
            ++index;
        } catch (const Exception&) {
            // A failed folder creation (EAbort), a locked or unwritable
            // target, a short package or damaged data: this file failed.
            bool ignore = false;
            bool retry = HandleFileError(path, ignore);
            if (ignore) {
                // An ignored file whose data was not taken is skipped, so the next record reads
                // its own bytes.
                if (!DataRead) SkipStoredData(record.PackedSize);
                ++index;
            } else if (!retry) {
                break;
            }
        }
    }
    // A silent run has no dialog to stretch or close.
    if (!dialog) return;
    if (!Cancelled) {
        // Unsigned subtraction keeps elapsed correct across a wrap of GetTickCount.
        DWORD elapsed = ::GetTickCount() - start;
        // A short run holds at 95 percent for the rest of the minimum. For example, 300 ms elapsed
        // means a 900 ms wait.
        if (elapsed < static_cast<DWORD>(kMinimumExtractionMs)) {
            dialog->SetProgress(95);
            DelayWithMessages(kMinimumExtractionMs - static_cast<int32_t>(elapsed), PumpMessage);
        }
        dialog->SetProgress(100);
        DelayWithMessages(kFinalDisplayMs, PumpMessage);
    }
    // The dialog is told whether the extraction finished without cancelling.
    EndProgressDlg(dialog, !Cancelled);
}

}  // namespace sx
