// The rows of tests/data/simplex-noise.tsv (tools/noise/simplex_reference.py) of one kind ("raw2",
// "oct3", "stratus", "fog", ...), each the fields after the kind, as text.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

inline std::vector<std::vector<std::string>> NoiseTableRows(const std::string& kind)
{
    std::ifstream table(TOLVANE_NOISE_TABLE);
    EXPECT_TRUE(table.good()) << TOLVANE_NOISE_TABLE;
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream row(line);
        std::string field;
        row >> field;
        if (field != kind)
            continue;
        std::vector<std::string> fields;
        while (row >> field)
            fields.push_back(field);
        rows.push_back(fields);
    }
    return rows;
}
