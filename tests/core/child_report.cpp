// A program for the process tests: reports what it was given (descriptors,
// working directory, environment, session, nice value, ids) and does what
// its options ask, in their order:
//   --report FILE    write the report to FILE (whole, through a rename); "-": stdout
//   --out TEXT       write TEXT to standard output; --err TEXT: to standard error
//   --stdin-to FILE  copy standard input to FILE until its end
//   --wait-for FILE  wait until FILE exists (exit 124 after 30 s)
//   --signal-parent N  send signal N to the parent
//   --kill-self N    die of signal N
//   --exit N         end with status N (the default is 0)
//   --note TEXT      nothing: an argument to be reported
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "internal/vlibi_path.h"

extern char **environ;

namespace {

std::string Link(const std::string &path) {
    char target[4096];
    ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    return n < 0 ? "?" : std::string(target, static_cast<size_t>(n));
}

std::string Report(int argc, char **argv) {
    std::string text;
    auto line = [&](const std::string &key, const std::string &value) {
        text += key + " " + value + "\n";
    };
    line("pid", std::to_string(getpid()));
    line("ppid", std::to_string(getppid()));
    line("sid", std::to_string(getsid(0)));
    errno = 0;
    line("nice", std::to_string(getpriority(PRIO_PROCESS, 0)));
    char cwd[4096];
    line("cwd", getcwd(cwd, sizeof cwd) ? cwd : "?");
    uid_t ru, eu, su;
    gid_t rg, eg, sg;
    getresuid(&ru, &eu, &su);
    getresgid(&rg, &eg, &sg);
    line("uid", std::to_string(ru) + " " + std::to_string(eu) + " " + std::to_string(su));
    line("gid", std::to_string(rg) + " " + std::to_string(eg) + " " + std::to_string(sg));
    std::vector<gid_t> groups(static_cast<size_t>(getgroups(0, nullptr)));
    groups.resize(static_cast<size_t>(getgroups(static_cast<int>(groups.size()), groups.data())));
    std::sort(groups.begin(), groups.end());
    std::string list;
    for (gid_t group : groups)
        list += (list.empty() ? "" : ",") + std::to_string(group);
    line("groups", list);
    if (DIR *dir = opendir("/proc/self/fd")) {
        std::vector<int> fds;
        while (dirent *entry = readdir(dir))
            if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != dirfd(dir))
                fds.push_back(std::atoi(entry->d_name));
        closedir(dir);
        std::sort(fds.begin(), fds.end());
        for (int fd : fds)
            line("fd", std::to_string(fd) + " " + Link("/proc/self/fd/" + std::to_string(fd)));
    }
    for (char **env = environ; *env; ++env)
        line("env", *env);
    line("argv0", argv[0]);
    for (int i = 1; i < argc; ++i)
        line("arg", argv[i]);
    return text;
}

bool WriteAll(int fd, const std::string &data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool WriteReport(const std::string &path, const std::string &text) {
    if (path == "-")
        return WriteAll(1, text);
    const std::string temp = path + ".part";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, text);
    ok = close(fd) == 0 && ok;
    return ok && rename(temp.c_str(), path.c_str()) == 0;
}

bool CopyStdin(const std::string &path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    char buf[4096];
    ssize_t n;
    bool ok = true;
    while ((n = read(0, buf, sizeof buf)) != 0) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || !WriteAll(fd, std::string(buf, static_cast<size_t>(n)))) {
            ok = false;
            break;
        }
    }
    return close(fd) == 0 && ok;
}

bool WaitFor(const std::string &path) {
    for (int i = 0; i < 3000; ++i) {
        if (vlibi::PathExists(path))
            return true;
        usleep(10000);
    }
    return false;
}

}  // namespace

int main(int argc, char **argv) {
    const std::string report = Report(argc, argv);
    int status = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i], value = argv[i + 1];
        bool ok = true;
        if (option == "--report") {
            ok = WriteReport(value, report);
        } else if (option == "--out") {
            ok = WriteAll(1, value);
        } else if (option == "--err") {
            ok = WriteAll(2, value);
        } else if (option == "--stdin-to") {
            ok = CopyStdin(value);
        } else if (option == "--wait-for") {
            if (!WaitFor(value))
                return 124;
        } else if (option == "--signal-parent") {
            ok = kill(getppid(), std::atoi(value.c_str())) == 0;
        } else if (option == "--kill-self") {
            signal(std::atoi(value.c_str()), SIG_DFL);
            raise(std::atoi(value.c_str()));
        } else if (option == "--note") {
        } else if (option == "--exit") {
            status = std::atoi(value.c_str());
        } else {
            errno = EINVAL;
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "child-report: %s %s failed: %s\n", option.c_str(), value.c_str(),
                         std::strerror(errno));
            return 126;
        }
    }
    return status;
}
