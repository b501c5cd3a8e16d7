// pixtally: the size, maximum value and per-channel statistics of one
// Netpbm image, read from a file or from standard input.
#include "messages.h"
#include "options.h"
#include "report.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// fopen opens a directory for reading as it opens a file, and the library
// then calls it an empty file; a directory is an input that cannot be opened.
FILE *open_input(const char *path) {
    FILE *stream = std::fopen(path, "rb");
    struct stat status {};
    if (stream != nullptr && fstat(fileno(stream), &status) == 0 && S_ISDIR(status.st_mode)) {
        std::fclose(stream);
        errno = EISDIR;
        return nullptr;
    }
    return stream;
}

// An operand is never read. Where the image is to come from a terminal, the
// first is named, so that "pixtally image.ppm" does not seem to hang without
// a word; its control bytes are written as escapes, never sent to the
// terminal as they are.
void name_ignored_operand(const char *operand) {
    std::fputs("pixtally: ignoring operand '", stderr);
    for (const char *c = operand; *c != '\0'; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if (byte == '\n')
            std::fputs("\\n", stderr);
        else if (byte == '\t')
            std::fputs("\\t", stderr);
        else if (byte < 0x20 || byte == 0x7f)
            std::fprintf(stderr, "\\%03o", byte);
        else
            std::fputc(byte, stderr);
    }
    std::fputs("'; name an input file with -f\n", stderr);
}

// Output that could not be written, whether a report or the help after a bad
// option, is reported: flush now, while there is still a word to say.
void flush_output() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        die_with_errno("%s", write_failed);
}

} // namespace

int main(int argc, char *argv[]) {
    // The library prefixes its own diagnostics with this name.
    name_library_messages("pixtally");

    const ParseResult parsed = parse_options(argc, argv);
    if (parsed.exit_status) {
        flush_output();
        return *parsed.exit_status;
    }
    const Options &options = parsed.options;
    if (options.ignored_operand != nullptr && options.input_path == nullptr && isatty(STDIN_FILENO))
        name_ignored_operand(options.ignored_operand);

    FILE *stream = stdin;
    if (options.input_path != nullptr) {
        stream = open_input(options.input_path);
        if (stream == nullptr)
            die_with_errno("%s", open_failed);
    }

    const ImageHeader header = report_header(stream, options.verbosity);
    if (options.verbosity >= 2) {
        // The header lines go out before any row is read, so that a
        // rejection of the rows follows them in a file or a pipe, as it
        // does on a terminal; output that cannot be written ends the run
        // here, before the rows are read for nothing.
        flush_output();
        report_channel_statistics(stream, header);
    }

    std::fclose(stream);
    flush_output();
    return EXIT_SUCCESS;
}
