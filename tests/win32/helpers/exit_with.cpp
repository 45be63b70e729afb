// Test helper: "exit_with N" ends with exit code N; "exit_with wait" runs
// until it is terminated (at most a minute, so a failed test cannot leave it).
#include <windows.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "wait") == 0) {
        ::Sleep(60000);
        return 1;
    }
    return argc > 1 ? std::atoi(argv[1]) : 0;
}
