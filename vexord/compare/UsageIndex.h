// Which objects of a view name a VID, by the object-id attribute that names
// it: the answer to "who uses this object" without a walk over every object
// of the using type. Kept exact by the view as objects enter and leave it
// and as their attributes change.
#pragma once

#include "SaiObj.h"

#include <map>
#include <memory>
#include <string>
#include <tuple>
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
    // How many users() would return, without copying them.
    size_t userCount(sai_object_id_t vid, sai_object_type_t type, sai_attr_id_t attrId) const;

private:
    using Use = std::tuple<sai_object_type_t, sai_attr_id_t, std::string>;

    // The VID an attribute names, null for an attribute not indexed.
    static sai_object_id_t namedVid(const SaiAttr& attr);
    void insert(const std::shared_ptr<SaiObj>& obj, const SaiAttr& attr);
    void erase(const SaiObj& obj, const SaiAttr& attr);
    // Calls f on each user of the VID by the type's attribute, in key-text order.
    template <typename F>
    void forEachUser(sai_object_id_t vid, sai_object_type_t type, sai_attr_id_t attrId, F&& f) const;

    std::unordered_map<sai_object_id_t, std::map<Use, std::shared_ptr<SaiObj>>> m_users;
};

}  // namespace vexord
