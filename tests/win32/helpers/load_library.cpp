// Test helper: "load_library NAME" loads a library by its bare name, as a
// program that does not restrict its search path would; exit code 0 when it
// loaded.
#include <windows.h>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    return ::LoadLibraryA(argv[1]) ? 0 : 1;
}
