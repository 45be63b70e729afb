// Writes the manual page sxpack(1), made from the usage texts, to the file
// named by the one argument.
#include <fstream>
#include <iostream>

#include "tools/sxpack/Help.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: sxpack_manpage OUT.1\n";
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary);
    out << sx::pack::ManPage();
    out.close();
    if (!out) {
        std::cerr << "sxpack_manpage: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
