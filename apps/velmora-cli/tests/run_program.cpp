// posix_spawn with standard output and error redirected to temporary files.
#include "run_program.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace velmora::cli::testing {
namespace {

std::vector<std::string> changed_environment(const std::vector<EnvChange>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        bool replaced = false;
        for (const auto& c : changes) {
            replaced = replaced || entry.starts_with(c.name + "=");
        }
        if (!replaced) {
            env.push_back(entry);
        }
    }
    for (const auto& c : changes) {
        if (c.value) {
            env.push_back(c.name + "=" + *c.value);
        }
    }
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) {
        out.push_back(s.data());
    }
    out.push_back(nullptr);
    return out;
}

struct TempFile {
    TempFile() {
        char name[] = "/tmp/velmora_cli_test_XXXXXX";
        fd = ::mkstemp(name);
        if (fd < 0) {
            throw std::runtime_error("mkstemp failed");
        }
        path = name;
    }
    ~TempFile() {
        ::close(fd);
        ::unlink(path.c_str());
    }
    std::string read() const {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    int fd;
    std::string path;
};

}  // namespace

ProgramResult run_program(const std::string& path, const std::vector<std::string>& args,
                          const std::vector<EnvChange>& env, bool broken_stdout) {
    TempFile out;
    TempFile err;
    int pipe_fds[2] = {-1, -1};
    if (broken_stdout && ::pipe2(pipe_fds, O_CLOEXEC) == 0) {
        ::close(pipe_fds[0]);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, broken_stdout ? pipe_fds[1] : out.fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err.fd, 2);

    std::vector<std::string> argv_strings{path};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<std::string> env_strings = changed_environment(env);
    auto argv = pointers(argv_strings);
    auto envp = pointers(env_strings);

    pid_t pid = 0;
    const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (pipe_fds[1] >= 0) {
        ::close(pipe_fds[1]);
    }
    ProgramResult result;
    if (rc != 0) {
        result.err = std::string("spawn failed: ") + std::strerror(rc);
        return result;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = out.read();
    result.err = err.read();
    return result;
}

}  // namespace velmora::cli::testing
