// mkmachine DESCRIPTION_DIR OUT_DIR: builds a machine image from its text description.
#include <iostream>

#include "tools/mkmachine/ImageBuilder.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: mkmachine DESCRIPTION_DIR OUT_DIR\n"
                     "Builds the machine image that DESCRIPTION_DIR describes (machine.json, registry/*.reg,\n"
                     "files.txt) in OUT_DIR, which must not exist or be empty.\n";
        return 2;
    }
    try {
        BuildMachineImage(argv[1], argv[2]);
    } catch (const std::exception& error) {
        std::cerr << "mkmachine: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
