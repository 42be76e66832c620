/*
 * Builds whole-table reads and single pops from the get, getKeys and pops of derived classes.
 */
#include "vobs/table.h"

namespace vobs {

void TableEntryEnumerable::getContent(std::vector<KeyOpFieldsValuesTuple>& tuples) {
    std::vector<std::string> keys;
    getKeys(keys);
    tuples.clear();
    for (auto& key : keys) {
        std::vector<FieldValueTuple> values;
        // A key deleted since getKeys is left out.
        if (get(key, values)) tuples.emplace_back(key, "SET", std::move(values));
    }
}

void TableEntryPoppable::pop(KeyOpFieldsValuesTuple& kco, const std::string& prefix) {
    // Pops a batch and keeps the rest for later calls.
    auto& q = m_popLeftovers;
    if (q.empty()) pops(q, prefix);
    if (q.empty()) {
        // An empty tuple tells the caller that nothing was available.
        kco = KeyOpFieldsValuesTuple{};
        return;
    }
    kco = std::move(q.front());
    q.pop_front();
}

}  // namespace vobs
