// Which objects of a view name a VID, by the object-id attribute that names
// it: the answer to "who uses this object" without a walk over every object
// of the using type. Kept exact by the view as objects enter and leave it
// and as their attributes change.
#pragma once

#include "SaiObj.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vexord {

class UsageIndex {
public:
    void add(const std::shared_ptr<SaiObj>& obj);
    void remove(const SaiObj& obj);
    void change(const std::shared_ptr<SaiObj>& obj, const SaiAttr* before, const SaiAttr* after);

    // The objects of the type whose attribute, of value type OBJECT_ID,
    // holds the VID, in key-text order.
    std::vector<std::shared_ptr<SaiObj>> users(sai_object_id_t vid, sai_object_type_t type, sai_attr_id_t attrId) const;
    // The first of users() that accept takes, null if none; stops there.
    std::shared_ptr<SaiObj> firstUser(sai_object_id_t vid, sai_object_type_t type, sai_attr_id_t attrId,
                                      const std::function<bool(const SaiObj&)>& accept) const;
    // How many users() would return, without copying them.
    size_t userCount(sai_object_id_t vid, sai_object_type_t type, sai_attr_id_t attrId) const;

    // Dependency-tree counts remembered on the objects they were counted
    // for: a count stands until a use of its object, or of an object whose
    // count it took in, is added or removed. False when none is remembered.
    bool rememberedCount(const SaiObj& obj, int& count) const;
    // walkedInto: the VIDs whose own counts the count took in.
    void rememberCount(const std::shared_ptr<const SaiObj>& obj, int count,
                       const std::vector<sai_object_id_t>& walkedInto) const;

    // Told of every VID whose remembered count is forgotten.
    void onCountForgotten(std::function<void(sai_object_id_t)> listener) { m_countForgotten = std::move(listener); }

    UsageIndex() = default;
    UsageIndex(const UsageIndex&) = delete;
    UsageIndex& operator=(const UsageIndex&) = delete;
    // Objects may outlive the index: they forget its counts.
    ~UsageIndex();

private:
    // The VID an attribute names, null for an attribute not indexed.
    static sai_object_id_t namedVid(const SaiAttr& attr);
    void insert(const std::shared_ptr<SaiObj>& obj, const SaiAttr& attr);
    // The attribute keeps the place of its entry, unless another index or
    // another object of this one holds its place already.
    void place(const SaiObj& obj, const SaiAttr& attr, sai_object_id_t vid, UsageMap& users, UsageMap::iterator at);
    // Clears the place of the attribute that the entry was placed by.
    void unplace(const UsageEntry& entry);
    void erase(const SaiObj& obj, const SaiAttr& attr);
    // Calls f on each user of the VID by the type's attribute, in key-text order.
    template <typename F>
    void forEachUser(sai_object_id_t vid, sai_object_type_t type, sai_attr_id_t attrId, F&& f) const;

    // Forgets the count of the VID and every count that took it in.
    void forgetCount(sai_object_id_t vid);

    std::unordered_map<sai_object_id_t, UsageMap> m_users;

    struct Count {
        // The objects of the VID that hold a count of this index.
        std::vector<std::weak_ptr<const SaiObj>> holders;
        // The VIDs whose counts took this one in.
        std::vector<sai_object_id_t> takenInBy;
    };
    void release(Count& count) const;
    mutable std::unordered_map<sai_object_id_t, Count> m_counts;
    std::function<void(sai_object_id_t)> m_countForgotten;
};

}  // namespace vexord
