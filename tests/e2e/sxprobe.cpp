// A stand-in setup program for the tests of the builder: it reads the
// package from its own SX_STORAGE resource (or from the module named by its
// first argument) the way the setup program does, decodes every file and
// the optional libraries, and reports what it found.
//   sxprobe [MODULE] [--password P]
// Exit code 0 when everything decoded to the sizes of the file table, 1
// otherwise (with the reason on standard error).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/Stream.h"
#include "base/win32/ResourceStream.h"
#include "package/sxDecode.h"
#include "package/sxPackage.h"

using namespace sx;

namespace {

// Decodes a library resource (a plain zlib stream) and checks that it is a
// Windows module.
void CheckLibrary(HMODULE module, const char* name) {
    win::TResourceStream resource(module, name, RT_RCDATA);
    TFileInfo record;
    record.Compressed = 1;
    TMemoryStream library;
    DecodeFile(resource, library, "", record);
    if (library.Size() < 2 || library.Memory()[0] != 'M' || library.Memory()[1] != 'Z')
        throw Exception(std::string(name) + " does not hold a Windows module");
    std::printf("%s: %lld bytes\n", name, static_cast<long long>(library.Size()));
}

int Probe(int argc, char** argv) {
    std::string modulePath, password;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--password") == 0 && i + 1 < argc) password = argv[++i];
        else modulePath = argv[i];
    }
    HMODULE module = modulePath.empty()
                         ? ::GetModuleHandleA(nullptr)
                         : ::LoadLibraryExA(modulePath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) throw Exception("cannot load " + modulePath);

    win::TResourceStream stream(module, kPackageResource, RT_RCDATA);
    TSXHeaderSL header;
    TStringList texts;
    const int64_t dataOffset = ReadPackage(stream, header, texts);
    std::printf("SX_STORAGE: %lld bytes, %u files, %d folders, %d text lines, product \"%s\"\n",
                static_cast<long long>(stream.Size()), static_cast<unsigned>(header.Files.size()),
                header.Folders.Count(), texts.Count(), texts.Count() > 1 ? texts[1].c_str() : "");

    if (header.HasFlag(0, kFlag1PasswordProtected)) {
        if (password.empty()) {
            std::printf("password protected; files not decoded\n");
            return 0;
        }
        if (!header.CheckPassword(password)) throw Exception("wrong password");
    } else {
        password.clear();
    }
    stream.SetPosition(dataOffset);
    for (const auto& info : header.Files) {
        const int64_t start = stream.Position();
        TReadOnlyMemoryStream data(stream.Memory() + start, info->PackedSize);
        TMemoryStream file;
        DecodeFile(data, file, password, *info);
        if (file.Size() != info->Size) throw Exception("file " + info->Name + " decodes to the wrong size");
        stream.SetPosition(start + info->PackedSize);
    }
    std::printf("decoded %u files\n", static_cast<unsigned>(header.Files.size()));
    if (header.HasFlag(0, kFlag1DialogsLibrary)) CheckLibrary(module, kDialogsResource);
    if (header.HasFlag(1, kFlag2ClientLibrary)) CheckLibrary(module, kClientResource);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Probe(argc, argv);
    } catch (const EPackageError& error) {
        std::fprintf(stderr, "sxprobe: %s (%s)\n", error.what(), error.Detail().c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "sxprobe: %s\n", error.what());
    }
    return 1;
}
