/*
 * Passes every argument after the program name to the refserver command line and returns its
 * status as the exit code.
 */
#include <iostream>
#include <string>
#include <vector>

#include "refserver/RefServerCli.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return kaldra::refserver::RunRefServerCli(std::move(args), std::cout, std::cerr, std::cin);
}
