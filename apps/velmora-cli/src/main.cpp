// velmora-cli: the command-line and headless form of the Velmora layered image editor.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "dispatch.hpp"

int main(int argc, char** argv) {
    // A reader that went away makes writes fail with an error the program reports, rather than
    // ending the process with a signal.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return velmora::cli::cli_dispatch(args, std::cout, std::cerr);
}
