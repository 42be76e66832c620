// Builders of settings directories for the serdes database tests: a valid
// file from a few parameters, and raw files for the broken cases.
#pragma once

#include <string>
#include <vector>

#include "pltfm_types.h"

namespace serdes_test {

struct Group {
    std::string speed, encoding;
    // Line-5 names of the group's columns; the first is marked SPEED and the
    // second ENCODING in line 3.
    std::vector<std::string> columns;
};

struct CsvSpec {
    std::string cableType = "COPPER", vendor = "ACME";
    std::vector<Group> groups = {{"25G/100G", "NRZ", {"TX_EQ_PRE1", "TX_EQ_MAIN", "TX_EQ_POST1"}},
                                 {"50G/200G", "PAM4", {"TX_EQ_PRE2", "TX_EQ_ATTN", "RX_CTLE_HF", "FEC"}}};
    int ports = 2, lanes = 4;
};

// Cell value of a data row: "<port>-<lane>-<column>", columns counted from 1.
std::string cellValue(int port, int lane, int column);

// The text of a valid file.
std::string csvText(const CsvSpec& spec);

// Writes name with text into dir.
void writeFile(const std::string& dir, const std::string& name, const std::string& text);

// Captures what the process writes to stderr while it lives. Discarding
// sends it to /dev/null instead, for tests whose log is unbounded.
class StderrCapture {
public:
    enum Mode { Keep, Discard };
    explicit StderrCapture(Mode mode = Keep);
    ~StderrCapture();
    std::string text();

private:
    int m_saved = -1;
    std::string m_path;
};

// A key list for pi_database_get.
std::vector<pltfm_attr_t> lookupKeys(const std::string& cable, const std::string& vendor, const std::string& speed,
                                     const std::string& encoding, const std::string& port, const std::string& lane,
                                     const std::string& numLanes);

pltfm_attr_t attr(pltfm_attr_type_t type, const std::string& text);

}  // namespace serdes_test
