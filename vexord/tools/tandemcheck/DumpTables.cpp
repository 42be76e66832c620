#include "DumpTables.h"

#include <nlohmann/json.hpp>

using json = nlohmann::json;

namespace tandemcheck {

namespace {

const char kAsicStatePrefix[] = "ASIC_STATE:";

// Dumps are written with sorted member names, so nearly every member goes
// at the end; a repeated name replaces the value, as in the document.
void put(DumpTables::Table& table, std::string&& key, const std::string& value) {
    if (table.empty() || table.rbegin()->first < key)
        table.emplace_hint(table.end(), std::move(key), value);
    else
        table.insert_or_assign(std::move(key), value);
}

// The parser's event handler: a state machine over the shapes a dump has.
// A handler returning false stops the parse.
class Reader {
public:
    explicit Reader(DumpTables& tables) : m_tables(tables) {}

    bool null() { return scalar(true); }
    bool boolean(bool) { return scalar(false); }
    bool number_integer(json::number_integer_t) { return scalar(false); }
    bool number_unsigned(json::number_unsigned_t) { return scalar(false); }
    bool number_float(json::number_float_t, const std::string&) { return scalar(false); }
    bool binary(json::binary_t&) { return false; }

    bool string(std::string& text) {
        if (m_state == State::TableValue) {
            put(*m_table, std::move(m_key), text);
            m_state = State::Table;
            return true;
        }
        return scalar(false);
    }

    bool start_object(std::size_t) {
        if (skipsUnread()) return true;
        switch (m_state) {
            case State::Top:
                m_state = State::Members;
                return true;
            case State::MemberValue:
                m_state = State::Entry;
                m_sawValue = false;
                return true;
            case State::EntryValue:
                m_state = State::Table;
                return true;
            default:
                return false;
        }
    }

    bool key(std::string& name) {
        switch (m_state) {
            case State::Members:
                m_state = State::MemberValue;
                m_table = tableFor(name);
                return !m_repeated;
            case State::Entry:
                m_state = State::EntryValue;
                m_isValue = name == "value";
                if (m_isValue && m_sawValue) return false;
                m_sawValue |= m_isValue;
                return true;
            case State::Table:
                m_state = State::TableValue;
                m_key = name;
                return true;
            case State::Skip:
                return true;
            default:
                return false;
        }
    }

    bool end_object() {
        switch (m_state) {
            case State::Members:
                m_state = State::Done;
                return true;
            case State::Entry:
                m_state = State::Members;
                return m_sawValue;
            case State::Table:
                m_state = State::Entry;
                return true;
            case State::Skip:
                return leave();
            default:
                return false;
        }
    }

    bool start_array(std::size_t) {
        if (skipsUnread()) return true;
        // Only an empty "value" list stands for an empty table.
        if (m_state != State::EntryValue) return false;
        m_state = State::EmptyList;
        return true;
    }

    bool end_array() {
        switch (m_state) {
            case State::EmptyList:
                m_state = State::Entry;
                return true;
            case State::Skip:
                return leave();
            default:
                return false;
        }
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    bool complete() const { return m_state == State::Done && m_sawVidToRid && m_sawColdVids && m_sawHidden; }

private:
    enum class State {
        Top,          // before the document
        Members,      // in the top level: a member name or its end
        MemberValue,  // a top-level member's value
        Entry,        // in a read member: a name or its end
        EntryValue,   // the value of a read member's member
        EmptyList,    // in a "value" list, which must end at once
        Table,        // in a "value" object: a name or its end
        TableValue,   // a "value" object's member value: a string
        Skip,         // in a value nobody reads
        Done,         // after the document
    };

    // Null for a member nobody reads.
    DumpTables::Table* tableFor(const std::string& name) {
        m_repeated = false;
        auto once = [this](bool& seen, DumpTables::Table& table) {
            m_repeated = seen;
            seen = true;
            return &table;
        };
        if (name == "VIDTORID") return once(m_sawVidToRid, m_tables.vidToRid);
        if (name == "COLDVIDS") return once(m_sawColdVids, m_tables.coldVids);
        if (name == "HIDDEN") return once(m_sawHidden, m_tables.hidden);
        if (!isObjectMember(name)) return nullptr;
        auto& objects = m_tables.objects;
        if (!objects.empty() && !(objects.rbegin()->first < name)) {
            m_repeated = objects.count(name) != 0;
            return &objects[name];
        }
        return &objects.emplace_hint(objects.end(), name, DumpTables::Table())->second;
    }

    bool scalar(bool isNull) {
        switch (m_state) {
            case State::MemberValue:
                m_state = State::Members;
                return m_table == nullptr;
            case State::EntryValue:
                m_state = State::Entry;
                // A null "value" is an empty table.
                return !m_isValue || isNull;
            case State::Skip:
                return true;
            default:
                return false;
        }
    }

    // At the start of an object or list: when nobody reads it, it is
    // skipped whole.
    bool skipsUnread() {
        switch (m_state) {
            case State::Skip:
                ++m_skipDepth;
                return true;
            case State::MemberValue:
                return m_table == nullptr && skip(State::Members);
            case State::EntryValue:
                return !m_isValue && skip(State::Entry);
            default:
                return false;
        }
    }

    bool skip(State back) {
        m_state = State::Skip;
        m_skipBack = back;
        m_skipDepth = 1;
        return true;
    }

    bool leave() {
        if (--m_skipDepth == 0) m_state = m_skipBack;
        return true;
    }

    DumpTables& m_tables;
    State m_state = State::Top;
    State m_skipBack = State::Top;
    size_t m_skipDepth = 0;
    DumpTables::Table* m_table = nullptr;
    std::string m_key;
    bool m_repeated = false;
    bool m_isValue = false;
    bool m_sawValue = false;
    bool m_sawVidToRid = false;
    bool m_sawColdVids = false;
    bool m_sawHidden = false;
};

}  // namespace

bool isObjectMember(const std::string& name) {
    return name.compare(0, sizeof kAsicStatePrefix - 1, kAsicStatePrefix) == 0 &&
           name.find(kAsicStatePrefix, 1) == std::string::npos;
}

bool DumpTables::read(const std::string& text) {
    Reader reader(*this);
    // Not strict: what follows the first value is not read.
    return json::sax_parse(text, &reader, json::input_format_t::json, false) && reader.complete();
}

}  // namespace tandemcheck
