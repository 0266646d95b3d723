/*
 * Answers with the negative value that stands for not measured.
 */
#include "tests/support/host.h"

double host_peak_memory_mib() {
    return -1.0;
}
