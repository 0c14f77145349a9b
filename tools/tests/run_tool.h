// Runs a program as a child process for the tool's test programs (the built
// regexp binary, or a peer such as grep or dot beside it): its standard
// streams redirected to files, waited for, and what it wrote read back with
// its exit status and peak memory. Also the scratch directory and the
// whole-file read and write those tests share. POSIX only, as are the tool
// and its tests.
#ifndef REGEXP_TOOLS_TESTS_RUN_TOOL_H
#define REGEXP_TOOLS_TESTS_RUN_TOOL_H

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

inline std::string readFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline void writeFile(const std::string &path, const std::string &data) {
    std::ofstream f(path, std::ios::binary);
    f << data;
}

// A path given on the command line, made absolute against the working
// directory, since the children run elsewhere. Empty when that is unknown.
inline std::string absolutePath(const std::string &path) {
    if (!path.empty() && path[0] == '/') return path;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return "";
    return std::string(cwd) + "/" + path;
}

// A new directory /tmp/PREFIX-XXXXXX for one run's files; empty (the reason
// on standard error) when it cannot be made.
inline std::string makeScratchDir(const std::string &prefix) {
    std::string path = "/tmp/" + prefix + "-XXXXXX";
    if (!mkdtemp(&path[0])) {
        std::perror("mkdtemp");
        return "";
    }
    return path;
}

// Removes dir and all below it; says so on standard output when it cannot.
inline void removeTree(const std::string &dir) {
    const std::string cleanup = "rm -rf '" + dir + "'";
    if (std::system(cleanup.c_str()) != 0) std::cout << "could not remove " << dir << "\n";
}

// How one child runs.
struct Child {
    std::vector<std::string> argv;  // argv[0] is searched in PATH when it has no slash
    std::string cwd;                // its working directory; empty: this process's
    std::vector<std::string> env;   // "NAME=value" set in the child, a bare "NAME" removed
    unsigned alarmSeconds = 0;      // killed by SIGALRM after this long (a hang fails); 0: never
    std::string in = "/dev/null";   // the file on standard input
    std::string out;                // standard output's file, truncated; empty: discarded
    bool readOut = true;            // read out back (false for a device such as /dev/full)
    int outFd = -1;                 // instead of out, this descriptor (not read back), with
                                    // SIGPIPE ignored, so that a closed pipe gives EPIPE
    std::string err;                // standard error's file, read back; empty: discarded
};

// status: the exit status, 128 + the signal when killed, -1 when it could
// not be started or waited for; out and err as read back.
struct Result {
    int status = -1;
    std::string out, err;
    long maxRssKb = 0;
};

// In the child: the environment, the directory and the standard streams,
// then the program. Exits 126 when the setup fails, 127 when exec does.
[[noreturn]] inline void execChild(const Child &c, char *const *argv) {
    if (c.alarmSeconds) alarm(c.alarmSeconds);
    if (!c.cwd.empty() && chdir(c.cwd.c_str()) != 0) _exit(126);
    for (const std::string &e : c.env) {
        std::string::size_type eq = e.find('=');
        if (eq == std::string::npos) unsetenv(e.c_str());
        else setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
    }
    const int kCreate = O_WRONLY | O_CREAT | O_TRUNC;
    int in = open(c.in.c_str(), O_RDONLY);
    int out = c.outFd >= 0 ? c.outFd : open(c.out.empty() ? "/dev/null" : c.out.c_str(), kCreate, 0600);
    int err = open(c.err.empty() ? "/dev/null" : c.err.c_str(), kCreate, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (c.outFd >= 0) signal(SIGPIPE, SIG_IGN);
    execvp(argv[0], argv);
    _exit(127);
}

// Runs the child to its end and collects what it left.
inline Result runChild(const Child &c) {
    std::vector<char *> argv;
    for (const std::string &a : c.argv) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    Result r;
    pid_t pid = fork();
    if (pid == 0) execChild(c, argv.data());
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.maxRssKb = usage.ru_maxrss;
    if (!c.out.empty() && c.readOut && c.outFd < 0) r.out = readFile(c.out);
    if (!c.err.empty()) r.err = readFile(c.err);
    return r;
}

#endif
