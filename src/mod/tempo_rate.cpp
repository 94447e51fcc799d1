/*
 * Maps rate indices to note lengths in whole notes for the two label lists below.
 */
#include "mod/tempo_rate.h"

const char* const kTempoRateItems = "1/128|1/128.|1/64|1/64.|1/32|1/32.|1/16|1/16 .|1/8|1/8 .|1/4|1/4 .|1/2|1/2 .|1/1|2|4|8|16|32";
const char* const kTempoRateItemsShort = "1/128|1/128.|1/64|1/64.|1/32|1/32.|1/16|1/16 .|1/8|1/8 .|1/4|1/4 .|1/2|1/2 .|1/1";

double tempoRateLength(uint32_t index) {
    static constexpr double kLengths[kTempoRateCount] = {
        0.0078125, 0.01171875, 0.015625, 0.0234375, 0.03125, 0.046875, 0.0625, 0.09375, 0.125, 0.1875,
        0.25,      0.375,      0.5,      0.75,      1.0,     2.0,      4.0,    6.0,     16.0,  32.0,
    };
    // Dotted entries are 1.5 times the plain one; an index past the table gives 1.0.
    return index < kTempoRateCount ? kLengths[index] : 1.0;
}
