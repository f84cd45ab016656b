#include <iostream>

#include "cli/CliMain.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return kaldra::cli::RunCli(std::move(args), std::cout, std::cerr, std::cin);
}
