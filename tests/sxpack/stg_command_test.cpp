// sxpack stg: create, list, extract, delete and compact end to end.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/FileSystem.h"
#include "base/Stream.h"
#include "storage/ovsMain.h"
#include "tests/support/TempDir.h"
#include "tools/sxpack/StgCommand.h"

using namespace sx;

namespace {

// The exit code and the text written to each stream.
struct Result {
    int code;
    std::string out, err;
};

// Runs one stg command with both output streams captured.
Result Stg(std::vector<std::string> args) {
    std::ostringstream out, err;
    int code = pack::RunStgCommand(args, out, err);
    return {code, out.str(), err.str()};
}

std::vector<uint8_t> Bytes(size_t size, uint32_t seed) {
    std::vector<uint8_t> data(size);
    // Linear congruential bytes: each step multiplies by 1103515245, adds 12345 and keeps bits 16
    // to 23. The same seed always gives the same data.
    for (auto& b : data) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    return data;
}

void Write(const std::string& name, const std::vector<uint8_t>& data) {
    TFileStream file(name, fs::OpenMode::Create);
    // An empty vector still creates the file, with no bytes; WriteBuffer is skipped for it.
    if (!data.empty()) file.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
}

std::vector<uint8_t> Read(const std::string& name) {
    TMemoryStream stream;
    stream.LoadFromFile(name);
    return stream.Bytes();
}

}  // namespace

TEST(SxpackStg, CreateListExtractDeleteCompact) {
    TempDir dir;
    // Three files of 100000, 0 and 4097 bytes, each with its own seed.
    const auto a = Bytes(100000, 1), b = Bytes(0, 2), c = Bytes(4097, 3);
    Write(dir.File("alpha.dll"), a);
    Write(dir.File("empty.txt"), b);
    Write(dir.File("gamma.ocx"), c);
    const std::string out = dir.File("pkg.stg");
    // Each filter alone and all three chained, for both container versions, with and without a
    // password. That makes 20 creates into the same pkg.stg.
    for (const char* filters : {"", "zip", "xor", "blowfish", "zip,xor,blowfish"}) {
        for (const char* version : {"0x100", "0x101"}) {
            for (bool withPassword : {false, true}) {
                SCOPED_TRACE(std::string(filters) + " " + version + (withPassword ? " password" : ""));
                std::vector<std::string> create = {"create", out, "--version", version};
                if (*filters) create.insert(create.end(), {"--filters", filters});
                if (withPassword) create.insert(create.end(), {"--password", "pw"});
                // The files are given in this order, and gamma.ocx, the third, is checked for id 3
                // below.
                create.insert(create.end(), {dir.File("alpha.dll"), dir.File("empty.txt"), dir.File("gamma.ocx")});
                Result r = Stg(create);
                ASSERT_EQ(r.code, 0) << r.err;

                // A component setup opens with the empty password.
                TStgHandle handle = nullptr;
                ASSERT_EQ(StgOpen(out.c_str(), withPassword ? "pw" : "", &handle), kStgOk);
                // The search uses the upper-case name and finds the entry stored as gamma.ocx.
                TStgSearchPattern pattern{"GAMMA.OCX", 0x0200};
                TStgSearchRec record;
                ASSERT_EQ(StgFindFirst(handle, &pattern, &record), kStgOk);
                EXPECT_EQ(record.id, 3u);
                EXPECT_EQ(StgExtractFile(handle, record.id, dir.File("g").c_str(), 0), kStgOk);
                EXPECT_EQ(Read(dir.File("g")), c);
                StgFindClose(handle, &record);
                StgClose(handle);

                // The command's extract must give the same bytes as the library's extract by id.
                // Paths inside the folder use backslashes, the core's path form.
                std::vector<std::string> extract = {"extract", out, "-d", dir.File("x")};
                if (withPassword) extract.insert(extract.end(), {"--password", "pw"});
                r = Stg(extract);
                ASSERT_EQ(r.code, 0) << r.err;
                EXPECT_EQ(Read(dir.File("x\\alpha.dll")), a);
                EXPECT_EQ(Read(dir.File("x\\empty.txt")), b);
                EXPECT_EQ(Read(dir.File("x\\gamma.ocx")), c);
            }
        }
    }

    // Password protection: a wrong password is refused with its code.
    ASSERT_EQ(Stg({"create", out, "--password", "pw", dir.File("gamma.ocx")}).code, 0);
    // The container from the create just above has password "pw".
    Result wrong = Stg({"list", out, "--password", "nope"});
    EXPECT_EQ(wrong.code, 1);
    EXPECT_NE(wrong.err.find("wrong password (code 5)"), std::string::npos) << wrong.err;

    // Delete, list, compact.
    ASSERT_EQ(Stg({"create", out, "--filters", "zip", "--attributes", "0x0201", dir.File("alpha.dll"),
                   dir.File("gamma.ocx")}).code, 0);
    const int64_t sizeBefore = static_cast<int64_t>(Read(out).size());
    // Deletion by the upper-case name leaves the entry listed, marked deleted.
    Result del = Stg({"delete", out, "ALPHA.DLL"});
    ASSERT_EQ(del.code, 0) << del.err;
    Result list = Stg({"list", out, "--json"});
    ASSERT_EQ(list.code, 0) << list.err;
    // The attributes go from the created 0x0201 to 0x0281, so the deleted entry carries the extra
    // 0x0080 bit.
    EXPECT_NE(list.out.find("{\"name\": \"alpha.dll\", \"id\": 1, \"attributes\": \"0x0281\", \"deleted\": true"),
              std::string::npos)
        << list.out;
    // gamma.ocx keeps id 2, its position in this create.
    EXPECT_NE(list.out.find("\"name\": \"gamma.ocx\", \"id\": 2"), std::string::npos);
    EXPECT_NE(list.out.find("\"size\": 4097"), std::string::npos);
    Result compact = Stg({"compact", out});
    ASSERT_EQ(compact.code, 0) << compact.err;
    // Once the deleted entry's data is gone, the file must have shrunk by more than 100 bytes.
    EXPECT_LT(static_cast<int64_t>(Read(out).size()), sizeBefore - 100);
    list = Stg({"list", out});
    EXPECT_EQ(list.out.find("alpha.dll"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("gamma.ocx"), std::string::npos);
    EXPECT_EQ(Stg({"extract", out, "-d", dir.File("y")}).code, 0);
    EXPECT_EQ(Read(dir.File("y\\gamma.ocx")), c);
    // After compacting, alpha.dll is not extracted at all.
    EXPECT_FALSE(fs::FileExists(dir.File("y\\alpha.dll")));
}

TEST(SxpackStg, UsageAndFailures) {
    TempDir dir;
    Write(dir.File("f"), Bytes(10, 1));
    // Usage errors exit with 2, failures while running exit with 1, and --help exits with 0.
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* message;
    } cases[] = {
        {{}, 2, "Usage: sxpack stg"},
        {{"--help"}, 0, "Usage: sxpack stg"},
        {{"frobnicate", "x"}, 2, "unknown stg command"},
        {{"create", dir.File("o"), "--filters", "rot13", dir.File("f")}, 2, "unknown filter rot13"},
        {{"create", dir.File("o"), "--version", "0x102", dir.File("f")}, 2, "--version takes"},
        {{"create", dir.File("o"), dir.File("missing")}, 1, "cannot read"},
        {{"list", dir.File("missing.stg")}, 1, "does not exist (code 2)"},
        {{"list", dir.File("f")}, 1, "code 7"},
        {{"extract", dir.File("f")}, 2, "needs -d DIR"},
        {{"list", dir.File("f"), "--filters", "zip"}, 2, "belong to create"},
    };
    for (const Case& c : cases) {
        Result r = Stg(c.args);
        EXPECT_EQ(r.code, c.code) << c.message;
        // The message may go to either stream, so the check searches both.
        EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << r.out << r.err;
    }
    // A failed create leaves no half-written container.
    EXPECT_FALSE(fs::FileExists(dir.File("o")));
}
