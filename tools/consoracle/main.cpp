// Prints a consolidation curve with known answers as tab-separated seconds,
// minutes and deformation, with its t50 and t90 in a comment line.
//
// consoracle cv_cm2_per_min h_cm [noise] [--zero]

#include "ConsOracle.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: consoracle cv_cm2_per_min h_cm [noise] [--zero]\n");
        return 2;
    }
    ConsOracle::Step step;
    step.cv = std::atof(argv[1]);
    step.h = std::atof(argv[2]);
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--zero") == 0)
            step.zeroPoint = true;
        else
            step.noise = std::atof(argv[i]);
    }
    if (!(step.cv > 0) || !(step.h > 0)) {
        std::fprintf(stderr, "cv and h must be positive\n");
        return 2;
    }
    std::printf("# t50 %.6g min, t90 %.6g min\n", step.t50(), step.t90());
    for (const ConsOracle::Point &p : ConsOracle::generate(step))
        std::printf("%lld\t%.6f\t%.9g\n", static_cast<long long>(p.seconds), p.tMin, p.eps);
    return 0;
}
