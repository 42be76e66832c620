// The tables a view reads from an ASIC database dump, taken straight from
// the JSON parser's events: building the whole document first costs more
// than all else loading does. Only what a well-formed dump holds is taken;
// for anything else the reader gives up and the document is built after
// all, so that every error keeps the JSON library's own words.
#pragma once

#include <map>
#include <string>

namespace tandemcheck {

struct DumpTables {
    using Table = std::map<std::string, std::string>;

    // The "value" tables of the "ASIC_STATE:" objects, by member name.
    std::map<std::string, Table> objects;
    Table vidToRid;
    Table coldVids;
    Table hidden;

    // From the first JSON value of the text. True when it is an object in
    // which every member the view reads occurs once and is an object with
    // one "value" member: an object of strings, null or an empty array; and
    // "VIDTORID", "COLDVIDS" and "HIDDEN" are there. False for anything else,
    // text that is not JSON included; the tables are then of no use.
    bool read(const std::string& text);
};

// A member holding one object: its name begins "ASIC_STATE:" and holds no
// further "ASIC_STATE:".
bool isObjectMember(const std::string& name);

}  // namespace tandemcheck
