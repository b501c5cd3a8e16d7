/*
 * Runs test programs as child processes, with their standard streams sent to files in one scratch
 * folder per test process, then reads back the output, the exit status or signal, and the peak
 * memory. run_program does the fork and exec. run_pixtally, make_image, library_verdict and
 * levels_here build its argument vector, putting an emulator first where the build or the
 * environment names one. Each run's files take their number from a static counter, so one run's
 * files never overwrite another's. The folder is made on first use and removed with its contents
 * when the process ends.
 */
#include "run_tool.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// One folder per test process, removed when the process ends.
struct ScratchDir {
    std::string path;
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array and not a
    // string literal.
    ScratchDir() {
        char name[] = "/tmp/pixtally-test-XXXXXX";
        if (mkdtemp(name) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        chmod(name, 0755); // readable by the unprivileged user of as_nobody runs
        path = name;
    }
    ~ScratchDir() {
        std::error_code ignored;
        // The error_code overload keeps a failed removal at process exit from throwing out of a
        // destructor.
        std::filesystem::remove_all(path, ignored);
    }
};

const std::string &scratch_dir() {
    // A function-local static is made on the first call and destroyed at exit, which is when the
    // folder is removed.
    static const ScratchDir dir;
    return dir.path;
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    // A file that was never written, such as .out when output_path is set or .err under
    // err_to_out, opens as a failed stream and yields an empty string.
    contents << in.rdbuf();
    return contents.str();
}

// Called only in the forked child. On failure it ends the child with 127, as a shell does for a
// command it cannot run. It uses _exit because exit would run static destructors, and ScratchDir's
// destructor would delete the folder the parent still needs.
void redirect(const std::string &path, int fd, int flags) {
    const int opened = open(path.c_str(), flags, 0644);
    if (opened < 0 || dup2(opened, fd) < 0)
        _exit(127);
    // Once dup2 has made fd point at the file, the original descriptor is closed so the exec'd
    // program does not inherit it.
    close(opened);
}

// path as one word of a shell command, whatever it holds.
std::string shell_quoted(const std::string &path) {
    // A quote inside becomes '\'' (close the quote, an escaped quote, reopen), so a'b becomes
    // 'a'\''b'.
    std::string quoted = "'";
    for (const char c : path)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A command whose words are joined by '|', such as "qemu-aarch64".
std::vector<std::string> words_of(const std::string &command) {
    std::vector<std::string> words;
    std::istringstream in(command);
    // For example, "qemu-x86_64|-cpu|Penryn" yields three words; an empty command yields none.
    for (std::string word; std::getline(in, word, '|');)
        words.push_back(word);
    return words;
}

// The project's own programs run through the emulator named at build time
// where the tests were cross-built (PIXTALLY_EMULATOR).
std::vector<std::string> own_program(const std::string &path) {
#ifdef PIXTALLY_EMULATOR
    // The emulator's words come first and the program's path after them, so execv starts the
    // emulator and the emulator runs the program.
    std::vector<std::string> words = words_of(PIXTALLY_EMULATOR);
#else
    std::vector<std::string> words;
#endif
    words.push_back(path);
    return words;
}

// pixtally (and its build for the tests) may also run under an emulator named when the tests run,
// PIXTALLY_TEST_EMULATOR (such as "qemu-x86_64|-cpu|Penryn"): the same
// binary on an older processor.
std::vector<std::string> pixtally_program(const std::string &path) {
    const char *emulator = std::getenv("PIXTALLY_TEST_EMULATOR");
    // An unset or empty variable falls back to the build-time emulator.
    if (emulator == nullptr || *emulator == '\0')
        return own_program(path);
    // A test-time emulator replaces the build-time one rather than adding to it.
    std::vector<std::string> words = words_of(emulator);
    words.push_back(path);
    return words;
}

// The unprivileged user's ids; also the files it must reach must lie in
// world-readable folders, unlike a checkout in a private home.
struct Nobody {
    uid_t uid;
    gid_t gid;
    std::string pixtally; // a copy of the binary in the scratch folder
};

const Nobody &nobody() {
    // The lambda runs once, on the first call. A missing nobody account throws here, in the
    // parent.
    static const Nobody user = [] {
        const passwd *entry = getpwnam("nobody");
        if (entry == nullptr)
            throw std::runtime_error("no user called nobody");
        const std::string copy = scratch_dir() + "/pixtally";
        // Overwriting keeps the copy current with the binary under test if the folder already
        // holds one.
        std::filesystem::copy_file(PIXTALLY_BINARY, copy,
                                   std::filesystem::copy_options::overwrite_existing);
        chmod(copy.c_str(), 0755);
        return Nobody{entry->pw_uid, entry->pw_gid, copy};
    }();
    return user;
}

} // namespace

std::string scratch_file(const std::string &name, const std::string &contents) {
    const std::string path = scratch_dir() + "/" + name;
    std::ofstream(path, std::ios::binary) << contents;
    return path;
}

RunResult run_program(const std::vector<std::string> &argv, const RunSetup &setup) {
    static int runs = 0;
    // Runs get base names run1, run2 and so on, each with its own .in, .out and .err files.
    const std::string base = scratch_dir() + "/run" + std::to_string(++runs);
    const std::string in_path = base + ".in", out_path = base + ".out", err_path = base + ".err";
    // The input file is written even when standard input will be closed or a terminal; the child
    // opens it only in the plain case.
    std::ofstream(in_path, std::ios::binary) << setup.input;
    // A terminal for standard input: the program reads what is typed at it.
    int terminal = -1, typed_at = -1;
    if (setup.input_from_terminal) {
        // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
        // process. grantpt and unlockpt must succeed before the other end can be opened.
        terminal = posix_openpt(O_RDWR | O_NOCTTY);
        if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0 ||
            (typed_at = open(ptsname(terminal), O_RDWR | O_NOCTTY)) < 0)
            throw std::runtime_error("no terminal to be had");
    }

    if (setup.as_nobody && geteuid() == 0)
        nobody(); // looked up and copied before the fork, never in the child
    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        // close_input takes precedence over both the terminal and the input file.
        if (setup.close_input)
            close(STDIN_FILENO);
        else if (setup.input_from_terminal) {
            // The terminal end becomes standard input, and both original descriptors are closed,
            // so the program holds the terminal only as fd 0.
            if (dup2(typed_at, STDIN_FILENO) < 0)
                _exit(127);
            close(typed_at);
            close(terminal);
        } else
            redirect(in_path, STDIN_FILENO, O_RDONLY);
        // Standard output goes to a file first. The pipe and close options that follow replace it,
        // so they override output_path.
        redirect(setup.output_path.empty() ? out_path : setup.output_path, STDOUT_FILENO,
                 O_WRONLY | O_CREAT | O_TRUNC);
        int ends[2];
        // The read end is closed at once, so any write to standard output meets a pipe with no
        // reader.
        if (setup.output_to_gone_reader &&
            (pipe(ends) != 0 || close(ends[0]) != 0 || dup2(ends[1], STDOUT_FILENO) < 0))
            _exit(127);
        if (setup.close_output)
            close(STDOUT_FILENO);
        if (setup.ignore_sigpipe)
            signal(SIGPIPE, SIG_IGN); // kept across exec
        // With SIGXFSZ ignored, a write past the size limit fails with EFBIG instead of killing
        // the program.
        if (setup.ignore_sigxfsz)
            signal(SIGXFSZ, SIG_IGN);
        const rlimit size_limit{static_cast<rlim_t>(setup.file_size_limit),
                                static_cast<rlim_t>(setup.file_size_limit)};
        // The default of -1 means no limit is set. Both the soft and the hard limit get the same
        // value.
        if (setup.file_size_limit >= 0 && setrlimit(RLIMIT_FSIZE, &size_limit) != 0)
            _exit(127);
        // This comes after all the standard-output settings, so 2>&1 follows wherever standard
        // output ended up. When standard output is closed, dup2 fails and the child exits with
        // 127.
        if (!setup.err_to_out)
            redirect(err_path, STDERR_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
        else if (dup2(STDOUT_FILENO, STDERR_FILENO) < 0)
            _exit(127);
        // Existing values are overwritten. The variables are set in the child only, so the test
        // process's environment stays as it was.
        for (const auto &[name, value] : setup.env)
            setenv(name.c_str(), value.c_str(), 1);
        // Privileges are dropped last, after root has opened every file. Groups and gid are
        // changed before uid because once the uid is nobody, setgid would be refused. Exit 126
        // sets this failure apart from 127.
        if (setup.as_nobody && geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(nobody().gid) != 0 || setuid(nobody().uid) != 0))
            _exit(126);
        std::vector<char *> args;
        for (const std::string &arg : argv)
            args.push_back(const_cast<char *>(arg.c_str()));
        args.push_back(nullptr);
        // execv does not search PATH, so argv[0] must be a path. It returns only on failure.
        execv(args[0], args.data());
        _exit(127);
    }

    if (setup.input_from_terminal) {
        // The parent closes the child's end so that only the child holds it, then types the input
        // at the other end.
        close(typed_at);
        // Typed as a line at a time; a short input fits the terminal's buffer.
        if (write(terminal, setup.input.data(), setup.input.size()) < 0)
            throw std::runtime_error("cannot type at the terminal");
    }
    int status = 0;
    rusage usage{};
    // wait4 is retried when a signal interrupts it; it also fills in the child's resource usage.
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (terminal >= 0)
        close(terminal);
    RunResult result;
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    // status stays -1 for a signal and signal stays 0 for a normal exit, matching RunResult's
    // defaults.
    if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
#if defined(__APPLE__)
    result.max_rss_kib = usage.ru_maxrss / 1024; // macOS counts bytes
#else
    // Linux reports ru_maxrss in kilobytes already.
    result.max_rss_kib = usage.ru_maxrss;
#endif
    return result;
}

RunResult run_pixtally(const std::vector<std::string> &args, const RunSetup &setup) {
    const bool copy = setup.as_nobody && geteuid() == 0;
    // nobody's copy takes precedence when running as root, then the level build, then pixtally.
    // With a level set, PIXTALLY_LEVEL is still added below even for the copy.
    std::vector<std::string> argv = pixtally_program(copy          ? nobody().pixtally
                                                     : setup.level ? PIXTALLY_AT_LEVEL_BINARY
                                                                   : PIXTALLY_BINARY);
    argv.insert(argv.end(), args.begin(), args.end());
    if (!setup.level)
        return run_program(argv, setup);
    // The setup is copied so the caller's env list is left unchanged.
    RunSetup at_level = setup;
    at_level.env.emplace_back("PIXTALLY_LEVEL", *setup.level);
    return run_program(argv, at_level);
}

RunResult run_shell(const std::string &command) {
    return run_program({"/bin/sh", "-c", command});
}

std::string shell_program(const std::string &path) {
    std::string command;
    // Only the two pixtally builds pass through pixtally_program and its test-time emulator; every
    // other program gets only the build-time one. Each word is quoted and the words are joined by
    // single spaces.
    for (const std::string &word : path == PIXTALLY_BINARY || path == PIXTALLY_AT_LEVEL_BINARY
                                       ? pixtally_program(path)
                                       : own_program(path))
        command += (command.empty() ? "" : " ") + shell_quoted(word);
    return command;
}

bool terminals_here() {
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0)
        return false;
    // The other end is opened only when grantpt and unlockpt succeed; otherwise the answer is
    // false.
    const int typed_at = grantpt(terminal) == 0 && unlockpt(terminal) == 0
                             ? open(ptsname(terminal), O_RDWR | O_NOCTTY)
                             : -1;
    if (typed_at >= 0)
        close(typed_at);
    close(terminal);
    return typed_at >= 0;
}

bool emulated() {
    // With an empty path, any emulator word makes the vector longer than one.
    return pixtally_program("").size() > 1;
}

std::vector<std::string> levels_here() {
    std::vector<std::string> names;
    // Each line of the helper's output is one level name, kept in the order printed.
    std::istringstream lines(run_program(pixtally_program(KERNEL_LEVELS_BINARY)).out);
    for (std::string name; std::getline(lines, name);)
        names.push_back(name);
    return names;
}

std::string errno_line(int error) {
    // For example, error 2 on Linux gives ": errno=2 (No such file or directory)\n".
    return ": errno=" + std::to_string(error) + " (" + std::strerror(error) + ")\n";
}

std::string make_image(const std::vector<std::string> &args) {
    std::vector<std::string> argv = own_program(MAKE_IMAGE_BINARY);
    argv.insert(argv.end(), args.begin(), args.end());
    // Only standard output is returned; the exit status and standard error are dropped.
    return run_program(argv).out;
}

LibraryVerdict library_verdict(const std::string &image) {
    const RunResult run = run_program(own_program(READ_FLOOR_BINARY), {.input = image});
    LibraryVerdict verdict;
    verdict.accepted = run.status == 0;
    const std::size_t at = run.out.find(" maxval ");
    if (verdict.accepted && at != std::string::npos)
        verdict.maxval = static_cast<unsigned>(std::stoul(run.out.substr(at + 8)));
    const std::string floor_name = "read_floor: ";
    // rfind with position 0 tests for a prefix. A leading "read_floor: " is swapped for pixtally's
    // name, and other error text passes through unchanged.
    if (!verdict.accepted && run.err.rfind(floor_name, 0) == 0)
        verdict.message = "pixtally: " + run.err.substr(floor_name.size());
    else if (!verdict.accepted)
        verdict.message = run.err;
    return verdict;
}
