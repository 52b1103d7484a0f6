// velmora-cli: the command-line and headless form of the Velmora layered image editor.
#include <iostream>
#include <string>
#include <vector>

#include "dispatch.hpp"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return velmora::cli::cli_dispatch(args, std::cout, std::cerr);
}
