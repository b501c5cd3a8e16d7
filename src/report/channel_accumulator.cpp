// The statistics rule: rows into the channel accumulators, and the
// accumulators into the final figures.
#include "channel_accumulator.h"
#include "kernels.h"

#include <cmath>

// Each channel starts with min at maxval and max at 0, so the first sample lowers or raises them;
// the pixel count is multiplied in 64 bits, so 65536 by 65536 does not overflow.
ChannelTally start_tally(pixval maxval, int width, int height) {
    const ChannelAccumulator start{maxval, 0, 0, 0.0};
    return {start, start, start,
            static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height), maxval};
}

void tally_row(ChannelTally &tally, const pixel *row, int width) {
    pixtally::kernels::add_row(tally, row, static_cast<std::size_t>(width));
}

ChannelFigures channel_figures(const ChannelAccumulator &channel, std::uint64_t pixel_count) {
    const auto avg = static_cast<std::uint64_t>(channel.sum / pixel_count);
    // The square sum holds an integer, so going through 128 bits keeps it whole before the
    // truncating division.
    const auto mean_sq =
        static_cast<std::uint64_t>(static_cast<pixtally::uint128>(channel.sum_sq) / pixel_count);
    const double avg_d = static_cast<double>(avg);
    // From truncated means: samples 1 and 2 give avg 1, mean_sq 2, variance 1. Below zero, it is
    // clamped to 0 before sqrt.
    const double variance = static_cast<double>(mean_sq) - avg_d * avg_d;
    const auto stddev = variance < 0 ? 0ULL : static_cast<unsigned long long>(std::sqrt(variance));
    return {channel.min, avg, channel.max, stddev};
}
