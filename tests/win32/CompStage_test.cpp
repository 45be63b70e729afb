// The component stage of the setup run: the extractor hands its package's
// components to the process-wide manager, and files that the manager
// installs join the run's installed files, so the signature stage files
// them too.
#include <gtest/gtest.h>

#include <windows.h>

#include "base/FileSystem.h"
#include "compsetup/CompSetup.h"
#include "crypt/ovSignFile.h"
#include "install/ovUtilsWin.h"
#include "setup/sxExtractSLComp.h"
#include "storage/ovsMake.h"
#include "tests/support/TempDir.h"

using namespace sx;

TEST(ComponentStage, NoComponentsNeverTouchesTheManager) {
    TSXExtractorSLComp extractor;
    // The list text has a section, but Header->Components selects none. The stage returns true
    // without loading anything into the process-wide manager or binding InstalledFiles.
    extractor.Header->ComponentList.SetText("[Unused]\r\nFileCount=1\r\nFile1=C:\\nowhere.dll\r\n");
    EXPECT_TRUE(extractor.CheckComponents());
    EXPECT_TRUE(CompSetupManager().Components.empty());
    EXPECT_EQ(InstalledFiles, nullptr);
}

TEST(ComponentStage, InstalledComponentFilesAreSigned) {
    TempDir dir;
    const std::string helper = JoinPath(GetThisDir(), "exit_with.exe");
    TStgNewEntry entry;
    entry.name = "compstage.dll";
    entry.id = 7;
    entry.sourceFile = helper;
    TStgCreateOptions options;
    options.filters = kStgFlagZip;
    CreateContainer(dir.File("stage.stg"), options, {entry});
    const std::string target = dir.File("shared\\compstage.dll");

    // The process-wide manager keeps its state for the whole test process. Its question callback
    // is replaced so that any question fails this test, because the local package should install
    // without one.
    TCompSetupManager& manager = CompSetupManager();
    manager.AskHowToProceed = [](const std::string&) {
        ADD_FAILURE() << "nothing should be asked";
        return kAnswerCancel;
    };
    TSXExtractorSLComp extractor;
    // The second text becomes the manager's ProductName, as checked below.
    extractor.Texts.Add("Setup");
    extractor.Texts.Add("Stage Product");
    extractor.Header->Components.Add("Stage");
    extractor.Header->ComponentList.SetText("[Stage]\r\nLocalAddress=" + dir.File("stage.stg") +
                                            "\r\nFileCount=1\r\nFile1=" + target + ",2.5.0.7\r\n");
    // An earlier extracted file occupies index 0, so the component's target is expected to be
    // appended after it at index 1.
    extractor.ExtractedFiles->Add(dir.File("product.txt"));
    ASSERT_TRUE(extractor.CheckComponents());
    EXPECT_EQ(manager.ResultCode, kCompOk);
    EXPECT_EQ(manager.ProductName, "Stage Product");
    EXPECT_EQ(InstalledFiles, nullptr);  // unbound after the stage
    ASSERT_EQ(extractor.ExtractedFiles->Count(), 2);
    EXPECT_EQ((*extractor.ExtractedFiles)[1], target);
    EXPECT_EQ(ReadFileVersion(target), (TFileVersion{2, 5, 0, 7}));

    ASSERT_TRUE(extractor.RegisterSignatures());
    TSignatureList signatures(ExpandPathMacros);
    // An empty name reads the machine's signature database, as the dump_signatures helper does.
    // Records are looked up by the lowercased path.
    ASSERT_TRUE(signatures.Load(""));
    EXPECT_GE(signatures.IndexOf(LowerCase(target)), 0);
}
