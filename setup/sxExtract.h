// The extractor: the object that owns one setup run.
//
// TSXExtractor reads the package and owns the early stages and the
// extraction loop; TSXExtractorSL (sxExtractSL.h) adds the header
// extension, the libraries, the uninstall record, the finishing stages and
// the run sequence; TSXExtractorSLComp (sxExtractSLComp.h) adds the
// component check and is the class the program entry creates.
//
// Stages return true to go on and false to end the run as aborted; any stage
// may instead raise EAbort, which ends the run at once.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "base/StringList.h"
#include "common/sxCommandLine.h"
#include "package/sxDecode.h"
#include "package/sxPackage.h"

namespace sx {

class TStream;
class TProgressDlg;

// Indexes of the package texts that the run reads.
enum TTextIndex {
    kTextSetupName = 0,
    kTextProductName = 1,
    kTextWelcomeCaption = 2,
    kTextWelcome = 3,
    kTextExtracting = 4,
    kTextBrowseCaption = 5,
    kTextBrowsePrompt = 6,
    kTextBrowseCancelQuestion = 8,
    kTextPasswordCaption = 9,
    kTextPasswordPrompt = 10,
    kTextPasswordInvalid = 11,
    kTextYes = 12,
    kTextNo = 13,
    kTextCancel = 14,
    kTextOk = 15,
    kTextLicense = 20,
    kTextNumberedFolder = 21,
};

// Reported (severity 8 in the log of a silent run) when /PASSWORD= does not
// open the package; nothing is installed.
constexpr const char* kWrongCommandLinePassword =
    "The password given with /PASSWORD= is not the password of this package.";

class TSXExtractor {
public:
    TSXExtractor();
    TSXExtractor(const TSXExtractor&) = delete;
    TSXExtractor& operator=(const TSXExtractor&) = delete;
    virtual ~TSXExtractor();

    // The per-file steps of the extraction loop.
    virtual bool PrepareFile(std::string& path, const TFileInfo& record);
    virtual void FreeTarget(std::string& path);
    virtual void FileExtracted(const std::string& path, const TFileInfo& record);
    // The extraction loop; dialog is null in silent mode.
    virtual void ExtractFiles(TProgressDlg* dialog);
    virtual std::string GetTargetPath(int index);

    // The entry's sequence: SetSourceFile, ReadPackage, Welcome, Run.
    virtual bool SetSourceFile(const std::string& path);
    virtual bool ReadPackage(TStream& stream);
    virtual bool Welcome();
    virtual bool ReadHeader();
    virtual bool GetPassword();
    virtual bool GetTargetFolder();
    virtual bool RunExtraction();

    // Line index of the package texts; raises Exception past the end.
    const std::string& GetText(int index) const { return Texts[index]; }
    // The password dialog's check: true (and Password set) when password
    // deciphers the header's check block to itself.
    bool CheckPassword(const std::string& password);

    TStream* Stream = nullptr;
    std::string Password;
    TStringList Texts;
    std::string TargetFolder;
    bool OwnsSourceModule = false;
    std::string SourceFile;
    std::unique_ptr<TSXHeaderSL> Header;
    HMODULE SourceModule = nullptr;
    // What the command line asks of the run: a password instead of the
    // password dialog, a target folder instead of the folder stage.
    TSetupOptions Options;

protected:
    // False when the module carries a checksum resource that the package
    // (Stream) does not match; true without one.
    bool PackageMatchesItsChecksum();
    // The stored bytes of the next file: a view of the package when it is
    // in memory (a mapped resource), otherwise a copy.
    std::unique_ptr<TStream> TakeStoredData(int32_t packedSize);
    // Passes over the stored bytes of a file that is not written.
    void SkipStoredData(int32_t packedSize);
    // The password given on the command line: true (and Password set) when
    // it is the package's; otherwise reported, and false.
    bool AcceptCommandLinePassword();
    // Reports a file that could not be written; true to retry it.
    bool HandleFileError(const std::string& path, bool& ignore);

    bool DataRead = false;
    bool Cancelled = false;
    // Decodes every file of the loop; keeps its buffers from file to file.
    TFileDecoder Decoder;
    // The folder the previous file went to, known to exist.
    std::string EnsuredFolder;
};

// Why a UTF-8 setup refuses to run where the active code page is not UTF-8.
constexpr const char* kNeedsUtf8Windows =
    "This setup program needs Windows 10 version 1903 or later.\\n\\nIts names of files and folders are in UTF-8, "
    "which older versions of Windows cannot use.";

// The message for a file that cannot be written (line breaks expanded).
std::string CannotWriteMessage(const std::string& path);
// The message for a setup program whose package does not match its
// checksum (line breaks expanded).
std::string DamagedPackageMessage();

// The encoding of the module's package from its encoding mark (ANSI without
// one); false when the mark names no known encoding.
bool ReadEncodingMark(HMODULE module, TTextEncoding& encoding);
// Writes a zlib-packed resource of module to a new file at path.
void DecodeResourceToFile(HMODULE module, const std::string& resource, const std::string& path);

// Formats a package text with one integer placeholder ("%d", also with
// flags and width such as "%03d"); "%%" is a percent sign. Any other
// conversion is copied as text, so a package text can never read
// arguments that are not there.
std::string FormatNumbered(const std::string& format, int number);

}  // namespace sx
