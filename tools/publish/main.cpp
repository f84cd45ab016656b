/*
 * Passes the command-line arguments, without the program name, to the publish command and returns
 * its status.
 */
#include <iostream>
#include <string>
#include <vector>

#include "publish/PublishCli.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return kaldra::publish::RunPublishCli(args, std::cout, std::cerr);
}
