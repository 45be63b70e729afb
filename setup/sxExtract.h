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

protected:
    // The stored bytes of the next file: a view of the package when it is
    // in memory (a mapped resource), otherwise a copy.
    std::unique_ptr<TStream> TakeStoredData(int32_t packedSize);
    // Passes over the stored bytes of a file that is not written.
    void SkipStoredData(int32_t packedSize);
    // Reports a file that could not be written; true to retry it.
    bool HandleFileError(const std::string& path, bool& ignore);

    bool DataRead = false;
    bool Cancelled = false;
    // Decodes every file of the loop; keeps its buffers from file to file.
    TFileDecoder Decoder;
    // The folder the previous file went to, known to exist.
    std::string EnsuredFolder;
};

// The message for a file that cannot be written (line breaks expanded).
std::string CannotWriteMessage(const std::string& path);

// Writes a zlib-packed resource of module to a new file at path.
void DecodeResourceToFile(HMODULE module, const std::string& resource, const std::string& path);

// Formats a package text with one integer placeholder ("%d", also with
// flags and width such as "%03d"); "%%" is a percent sign. Any other
// conversion is copied as text, so a package text can never read
// arguments that are not there.
std::string FormatNumbered(const std::string& format, int number);

}  // namespace sx
