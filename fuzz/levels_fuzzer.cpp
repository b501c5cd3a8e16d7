// libFuzzer harness over the row kernels: rows made from the input are
// tallied at every level of the row kernels this processor runs, and by
// adding the samples one by one in file order, which is the rule. Any
// difference in any channel's minimum, maximum, sum or square sum aborts.
//
// The input drives a small generator rather than giving the samples
// themselves, so that a few bytes make the rows that matter: square sums
// that start past 2^53 (in every binade up to 2^63 and beyond), long runs
// of ties at units 2 and 8, widths on both sides of every step and of a
// run, and samples of 2^31 and more.
#include "channel_accumulator.h"
#include "kernels.h"
#include "level.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using pixtally::kernels::KernelLevel;

// The input's bytes, one at a time, then zeros; and past them a generator
// seeded by them, for as many samples as a row needs.
class Source {
  public:
    Source(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {
        for (std::size_t i = 0; i < size; ++i)
            state_ = (state_ ^ data[i]) * 0x100000001b3u;
    }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint64_t random() {
        state_ += 0x9e3779b97f4a7c15u;
        std::uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        return z ^ (z >> 31);
    }

  private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t at_ = 0;
    std::uint64_t state_ = 0xcbf29ce484222325u;
};

// Where a channel's square sum starts, as if earlier rows had brought it
// there: at 0, or in the binade of unit 2^j just past its start or just
// short of its end, with m odd or even, up to and past 2^63.
double start_sum_sq(Source &in) {
    const std::uint8_t kind = in.byte();
    const int j = kind % 12; // units 1 to 2^11
    const double m = (kind & 0x10) != 0 ? 0x1p53 - 1 - static_cast<double>(in.byte())
                                        : 0x1p52 + static_cast<double>(in.byte());
    switch (kind >> 5) {
    case 0:
        return 0;
    case 1:
        return static_cast<double>(in.random() % (std::uint64_t{1} << 53));
    default:
        return std::ldexp(m, j);
    }
}

pixval sample(Source &in, std::uint8_t pattern, pixval maxval, std::size_t x) {
    const std::uint64_t r = in.random();
    switch (pattern % 6) {
    case 0: // anything up to maxval
        return static_cast<pixval>(r % (std::uint64_t{maxval} + 1));
    case 1: // ties at unit 2: odd samples, and zeros
        return (r & 7) != 0
                   ? static_cast<pixval>((r >> 8) % ((std::uint64_t{maxval} + 1) / 2) * 2 + 1)
                   : 0;
    case 2: // ties at unit 8: samples 2 mod 4, now and then an odd d
        return (r & 15) != 0
                   ? static_cast<pixval>((r >> 8) % ((std::uint64_t{maxval} + 1) / 4) * 4 + 2)
                   : static_cast<pixval>((r >> 8) % (std::uint64_t{maxval} + 1));
    case 3: // the same sample all along
        return static_cast<pixval>(pattern * 2654435761u % (std::uint64_t{maxval} + 1));
    case 4: // high samples, where squares round most
        return maxval - static_cast<pixval>(r % 64 % (std::uint64_t{maxval} + 1));
    default: // now and then a sample of 2^31 or more, which the 10.0 series lets through
        return (r & 31) == 0 ? 0x80000000u + static_cast<pixval>(r >> 33)
                             : static_cast<pixval>(x % (std::uint64_t{maxval} + 1));
    }
}

struct Reference {
    pixval min, max;
    pixtally::uint128 sum = 0;
    double sum_sq;
};

// A figure as its exact integer (square sums always hold one).
struct Digits {
    char text[48];
    explicit Digits(pixtally::uint128 v) {
        char reversed[48];
        int n = 0;
        do {
            reversed[n++] = static_cast<char>('0' + static_cast<int>(v % 10));
            v /= 10;
        } while (v != 0);
        for (int i = 0; i < n; ++i)
            text[i] = reversed[n - 1 - i];
        text[n] = '\0';
    }
    explicit Digits(double v) { std::snprintf(text, sizeof text, "%.0f", v); }
};

[[noreturn]] void differ(const KernelLevel &level, int channel, const char *figure,
                         const Digits &got, const Digits &meant, std::size_t width, pixval maxval) {
    std::fprintf(stderr, "level %s, channel %d, width %zu, maxval %u: %s %s, not %s\n",
                 pixtally::kernels::level_name(level), channel, width, maxval, figure, got.text,
                 meant.text);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Source in(data, size);
    const std::uint8_t shape = in.byte();
    static constexpr pixval maxvals[] = {255, 65535, 1023, 4294967295u};
    const pixval maxval = maxvals[shape % 4];
    // Widths around every step (16 pixels) and around a run (8192).
    const std::size_t steps = (shape & 0x40) != 0 ? 510 + in.byte() % 2 * 512 : in.byte() % 64;
    const std::size_t width = steps * 16 + in.byte() % 48;
    const int rows = 1 + in.byte() % 3;
    if (width == 0)
        return 0;

    const double starts[3] = {start_sum_sq(in), start_sum_sq(in), start_sum_sq(in)};
    std::vector<std::vector<pixel>> image(static_cast<std::size_t>(rows),
                                          std::vector<pixel>(width));
    for (auto &row : image) {
        const std::uint8_t pattern = in.byte();
        for (std::size_t x = 0; x < width; ++x)
            row[x] = {sample(in, pattern, maxval, x), sample(in, pattern >> 2, maxval, x),
                      sample(in, pattern >> 4, maxval, x)};
    }

    // The rule: every sample in file order, each square one addition.
    Reference meant[3];
    for (int c = 0; c < 3; ++c)
        meant[c] = {maxval, 0, 0, starts[c]};
    for (const auto &row : image)
        for (const pixel &p : row) {
            const pixval samples[3] = {p.r, p.g, p.b};
            for (int c = 0; c < 3; ++c) {
                const pixval v = samples[c];
                meant[c].min = v < meant[c].min ? v : meant[c].min;
                meant[c].max = v > meant[c].max ? v : meant[c].max;
                meant[c].sum += v;
                meant[c].sum_sq += static_cast<double>(v) * static_cast<double>(v);
            }
        }

    for (const KernelLevel *level : pixtally::kernels::levels_built()) {
        if (!pixtally::kernels::runs_here(*level))
            continue;
        pixtally::kernels::use_level(*level);
        ChannelTally tally = start_tally(maxval, static_cast<int>(width), rows);
        ChannelAccumulator *const channels[3] = {&tally.red, &tally.green, &tally.blue};
        for (int c = 0; c < 3; ++c)
            channels[c]->sum_sq = starts[c];
        for (const auto &row : image)
            tally_row(tally, row.data(), static_cast<int>(width));
        for (int c = 0; c < 3; ++c) {
            const ChannelAccumulator &got = *channels[c];
            if (got.min != meant[c].min)
                differ(*level, c, "min", Digits(pixtally::uint128{got.min}),
                       Digits(pixtally::uint128{meant[c].min}), width, maxval);
            if (got.max != meant[c].max)
                differ(*level, c, "max", Digits(pixtally::uint128{got.max}),
                       Digits(pixtally::uint128{meant[c].max}), width, maxval);
            if (got.sum != meant[c].sum)
                differ(*level, c, "sum", Digits(got.sum), Digits(meant[c].sum), width, maxval);
            if (got.sum_sq != meant[c].sum_sq)
                differ(*level, c, "square sum", Digits(got.sum_sq), Digits(meant[c].sum_sq), width,
                       maxval);
        }
    }
    return 0;
}
