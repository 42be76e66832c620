/*
 * Lays out settings files as text, puts them on disk, diverts stderr and packs lookup keys. A test
 * fills a CsvSpec, turns it into text, writes that to a directory and then compares what a lookup
 * returns with cellValue, which works out the same cell from its position alone. The stderr
 * capture swaps descriptor 2 for the whole process, so captures that nest must end in reverse
 * order.
 */
#include "csv_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace serdes_test {

std::string cellValue(int port, int lane, int column) {
    return std::to_string(port) + "-" + std::to_string(lane) + "-" + std::to_string(column);
}

// Empty cells keep their comma, so {"a", "", "b"} gives "a,,b". Nothing is quoted: a comma inside
// a cell would shift the columns after it.
static std::string joinRow(const std::vector<std::string>& cells) {
    std::string s;
    for (size_t i = 0; i < cells.size(); i++) s += (i ? "," : "") + cells[i];
    return s + "\n";
}

std::string csvText(const CsvSpec& spec) {
    // Every row gets this width; the default groups give 3 + 3 + 4 = 10.
    size_t columns = 3;
    for (const auto& g : spec.groups) columns += g.columns.size();
    std::vector<std::string> l1(columns), l2(columns), l3(columns), l4(columns), l5(columns);
    l1[0] = "VERSION";
    l1[1] = "CABLE TYPE";
    l1[2] = "VENDOR";
    l2[0] = "1.0";
    l2[1] = spec.cableType;
    l2[2] = spec.vendor;
    l5[0] = "INDEX";
    l5[1] = "FRONT PORT";
    l5[2] = "LANE";
    size_t c = 3;
    for (const auto& g : spec.groups) {
        // The marks take a group's first two columns, so a group needs at least two names. c moves
        // on only in the name loop below.
        l3[c] = "SPEED";
        l3[c + 1] = "ENCODING";
        l4[c] = g.speed;
        l4[c + 1] = g.encoding;
        for (const auto& name : g.columns) l5[c++] = name;
    }
    std::string text = joinRow(l1) + joinRow(l2) + joinRow(l3) + joinRow(l4) + joinRow(l5);
    int index = 0;
    for (int p = 0; p < spec.ports; p++) {
        for (int l = 0; l < spec.lanes; l++) {
            std::vector<std::string> row(columns);
            row[0] = std::to_string(index++);
            row[1] = std::to_string(p);
            row[2] = std::to_string(l);
            // k counts from 0 and cellValue from 1: the first settings cell of port 0, lane 0 is
            // "0-0-4".
            for (size_t k = 3; k < columns; k++) row[k] = cellValue(p, l, static_cast<int>(k) + 1);
            text += joinRow(row);
        }
    }
    return text;
}

void writeFile(const std::string& dir, const std::string& name, const std::string& text) {
    std::ofstream out(dir + "/" + name, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + dir + "/" + name);
}

StderrCapture::StderrCapture(Mode mode) {
    int fd;
    if (mode == Discard) {
        fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (fd < 0) throw std::runtime_error("cannot open /dev/null");
    } else {
        char tmpl[] = "/tmp/serdes-stderr.XXXXXX";
        fd = mkstemp(tmpl);
        if (fd < 0) throw std::runtime_error("mkstemp failed");
        m_path = tmpl;
    }
    fflush(stderr);
    m_saved = dup(2);
    // Replacing the descriptor rather than the stream also catches writes that bypass stdio and
    // those of child processes.
    dup2(fd, 2);
    close(fd);
}

StderrCapture::~StderrCapture() {
    fflush(stderr);
    dup2(m_saved, 2);
    close(m_saved);
    if (!m_path.empty()) unlink(m_path.c_str());
}

// Returns everything since construction, not just the news since the last call; a discarding
// capture has no file and gives an empty string.
std::string StderrCapture::text() {
    fflush(stderr);
    if (m_path.empty()) return {};
    std::ifstream in(m_path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

pltfm_attr_t attr(pltfm_attr_type_t type, const std::string& text) {
    pltfm_attr_t a{};
    a.key = type;
    std::snprintf(a.value, sizeof(a.value), "%s", text.c_str());
    return a;
}

std::vector<pltfm_attr_t> lookupKeys(const std::string& cable, const std::string& vendor, const std::string& speed,
                                     const std::string& encoding, const std::string& port, const std::string& lane,
                                     const std::string& numLanes) {
    return {attr(PLTFM_ATTR_CABLE_TYPE, cable),  attr(PLTFM_ATTR_VENDOR, vendor),   attr(PLTFM_ATTR_SPEED, speed),
            attr(PLTFM_ATTR_ENCODING, encoding), attr(PLTFM_ATTR_FRONT_PORT, port), attr(PLTFM_ATTR_LANE, lane),
            attr(PLTFM_ATTR_NUM_LANES, numLanes)};
}

}  // namespace serdes_test
