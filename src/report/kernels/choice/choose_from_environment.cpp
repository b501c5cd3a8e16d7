// The programs built for the tests, the fuzzing and the benchmark, and
// never installed, start with the level that the environment variable
// PIXTALLY_LEVEL names, so that every level can be run without a rebuild.
// Unset or empty, it leaves the highest. A level that this build or this
// processor lacks gets one line on standard error, and the highest runs.
#include "level.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pixtally::kernels {

namespace {

const KernelLevel *built_level_named(const char *name) {
    for (const KernelLevel *level : levels_built())
        if (std::strcmp(level->name, name) == 0)
            return level;
    return nullptr;
}

const KernelLevel &instead(const char *wanted, const KernelLevel *named) {
    const KernelLevel &highest = highest_here();
    std::fprintf(stderr, "pixtally: PIXTALLY_LEVEL=%s ", wanted);
    if (named == nullptr) {
        std::fprintf(stderr, "is not a level of this build (");
        const char *separator = "";
        for (const KernelLevel *level : levels_built()) {
            std::fprintf(stderr, "%s%s", separator, level->name);
            separator = ", ";
        }
        std::fprintf(stderr, ")");
    } else {
        std::fprintf(stderr, "needs what this processor lacks");
    }
    std::fprintf(stderr, "; %s runs instead\n", highest.name);
    return highest;
}

} // namespace

const KernelLevel &level_at_start() {
    const char *wanted = std::getenv("PIXTALLY_LEVEL");
    if (wanted == nullptr || *wanted == '\0')
        return highest_here();
    const KernelLevel *named = built_level_named(wanted);
    if (named == nullptr || !runs_here(*named))
        return instead(wanted, named);
    return *named;
}

} // namespace pixtally::kernels
