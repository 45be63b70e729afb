// The encrypted file and the signature list: the digest of one program file,
// a database saved and loaded with many records, and an encrypted file
// written and read back.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/FileSystem.h"
#include "crypt/ovCrypIO.h"
#include "crypt/ovSignFile.h"

namespace {

// A private folder in the temporary folder, removed at the end.
class BenchFolder {
public:
    // The random suffix keeps runs from sharing a folder. The separator is appended only after
    // CreateDir, so path_ then serves as the prefix for File.
    BenchFolder() {
        std::random_device random;
        path_ = sx::fs::TempFolder() + "sxbench-" + std::to_string(random());
        sx::fs::CreateDir(path_);
        path_ += sx::fs::NativeSeparator();
    }
    ~BenchFolder() {
        // The error_code overload keeps remove_all from throwing out of the destructor; a folder
        // that cannot be removed is silently left behind.
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::u8path(path_), ignored);
    }
    std::string File(const std::string& name) const { return path_ + name; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

void WriteFile(const std::string& path, size_t size) {
    std::ofstream out(sx::fs::NativePath(path), std::ios::binary);
    std::string content(size, '\0');
    // Byte i is i*31 cut to 8 bits; for example, byte 9 is 279 - 256 = 23. This gives the same
    // content in every run.
    for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i * 31);
    out << content;
}

void BM_ComputeSignature(benchmark::State& state) {
    BenchFolder folder;
    const std::string program = folder.File("program.exe");
    WriteFile(program, 100000);
    sx::TSignatureList list;
    uint8_t digest[16];
    int32_t size = 0;
    for (auto _ : state) {
        // Every round computes the digest of the same 100000-byte file.
        list.ComputeSignature(program, digest, size);
        benchmark::DoNotOptimize(digest);
    }
}
BENCHMARK(BM_ComputeSignature);

void BM_SaveAndLoadDatabase(benchmark::State& state) {
    BenchFolder folder;
    const std::string program = folder.File("program.exe");
    WriteFile(program, 10);
    sx::TSignatureList list;
    list.Load(folder.Path());
    list.AddFile(program);
    // The one real record comes from AddFile. This loop adds range(0) - 1 copies of it under
    // made-up paths; for example, Arg(100) gives 1 + 99 = 100 records.
    for (int64_t i = 1; i < state.range(0); ++i) {
        list.AddObject("c:\\program files\\product\\bin\\module" + std::to_string(i) + ".dll",
                       std::make_shared<sx::TSignedFile>(*list.Record(0)));
    }
    // Saved once before timing, so the first timed round overwrites an existing database just as
    // the later rounds do.
    list.Save("");
    for (auto _ : state) {
        list.Save("");
        sx::TSignatureList loaded;
        // Each round reads into a fresh list and fails the run if the record count differs.
        if (!loaded.Load(folder.Path()) || loaded.Count() != list.Count()) state.SkipWithError("load failed");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SaveAndLoadDatabase)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_CryptedFileRoundTrip(benchmark::State& state) {
    BenchFolder folder;
    const std::string path = folder.File("data.bin");
    std::vector<uint8_t> data(static_cast<size_t>(state.range(0)), 0x5A);
    std::vector<uint8_t> back(data.size());
    for (auto _ : state) {
        {
            // The inner scope destroys the writer before the file is reopened for reading.
            sx::TCryptedFile file(path, "password");
            file.Create();
            file.SelectDataSection();
            file.Write(data.data(), static_cast<int32_t>(data.size()));
            file.Close();
        }
        sx::TCryptedFile file(path, "password");
        file.Open();
        file.SelectDataSection();
        file.Read(back.data(), static_cast<int32_t>(back.size()));
    }
    // Counts each byte twice: once written and once read back.
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_CryptedFileRoundTrip)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
